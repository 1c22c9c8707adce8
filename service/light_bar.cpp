#include "light_bar.hpp"

namespace {

constexpr double kStep = 0.0004;

// Step 1 of a pass: pin the position without a pulse, or turn at a bound that was reached or
// crossed.
PulseState turn(double rate, PulseState state) {
  if (rate == 0.0) {
    state.position = 1.0;
  } else if (state.direction == -1 && state.position <= 0.0) {
    state.direction = 1;
  } else if (state.direction == 1 && state.position >= 1.0) {
    state.direction = -1;
  }
  return state;
}

Color color_at(double position, double greeness, bool overpowered) {
  // Truncation toward zero keeps a position one step beyond a bound inside 0..255.
  if (overpowered) {
    return {static_cast<int>(255.0 * position), static_cast<int>(251.0 * position), 0};
  }
  const double green = greeness * kColorMax;
  const double red = kColorMax - green;
  return {static_cast<int>(red * position), static_cast<int>(green * position), 0};
}

PulseState advance(double rate, PulseState turned) {
  turned.position += (turned.direction * kStep) * rate;
  return turned;
}

}  // namespace

std::pair<double, int> handle_leds(LightBarControl& light_bar, double rate, double interval_pos,
                                   int interval_direction, double greeness, bool overpowered) {
  const PulseState turned = turn(rate, {interval_pos, interval_direction});
  const Color color = color_at(turned.position, greeness, overpowered);
  light_bar.set_color(color.red, color.green, color.blue);
  const PulseState next = advance(rate, turned);
  return {next.position, next.direction};
}

Color pulse_color(double rate, PulseState state, double greeness, bool overpowered) {
  return color_at(turn(rate, state).position, greeness, overpowered);
}

PulseState step_pulse(double rate, PulseState state) {
  return advance(rate, turn(rate, state));
}

std::optional<std::int64_t> passes_until_color_change(double rate, PulseState state,
                                                      double greeness, bool overpowered,
                                                      Color shown, std::int64_t limit) {
  for (std::int64_t passes = 1; passes <= limit; ++passes) {
    if (pulse_color(rate, state, greeness, overpowered) != shown) return passes;
    // Without a pulse the position stays pinned at full brightness: the colour never changes.
    if (rate == 0.0) return std::nullopt;
    state = step_pulse(rate, state);
  }
  return std::nullopt;
}
