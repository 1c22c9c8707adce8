#include "effects/light_bar.hpp"

#include <algorithm>

namespace {

// First in a pass: pin the position without a pulse, or turn at a bound that was reached or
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

// Last in a pass: (direction × step) × rate, multiplied in that order.
PulseState advance(double rate, PulseState turned) {
  turned.position += (turned.direction * kPulseStep) * rate;
  return turned;
}

// Passes are whole milliseconds of the clock.
std::int64_t pass_at(Clock::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Clock::TimePoint start_of_pass(std::int64_t pass) {
  return Clock::TimePoint(std::chrono::milliseconds(pass));
}

}  // namespace

Color LightBarLook::at(double position) const {
  // Truncation toward zero keeps a position one step beyond a bound inside 0..255.
  return {static_cast<std::uint8_t>(red * position), static_cast<std::uint8_t>(green * position),
          0};
}

LightBarLook light_bar_look(const Status& status) {
  if (status.overpowered) return {255.0, 251.0, status.pulse_rate};
  const double green = status.health * kColorMax;
  return {kColorMax - green, green, status.pulse_rate};
}

Color Pulse::color_at(Clock::TimePoint now, const LightBarLook& look) {
  const std::int64_t pass = pass_at(now);
  const std::int64_t elapsed = last_pass_ ? pass - *last_pass_ : 1;
  if (shown_) {
    const std::int64_t unseen = std::min(elapsed - 1, kLongestGap);
    for (std::int64_t step = 0; step < unseen; ++step) {
      state_ = advance(shown_->look.rate, turn(shown_->look.rate, state_));
    }
  }
  const PulseState turned = turn(look.rate, state_);
  const Color color = look.at(turned.position);
  if (elapsed > 0) state_ = advance(look.rate, turned);
  last_pass_ = pass;
  shown_ = Shown{look, color};
  return color;
}

void Pulse::hold(Clock::TimePoint now) {
  last_pass_ = pass_at(now);
  shown_.reset();
}

std::optional<Clock::TimePoint> Pulse::next_change(std::chrono::milliseconds within) const {
  if (!shown_) return std::nullopt;
  const LightBarLook& look = shown_->look;
  PulseState state = state_;
  for (std::int64_t passes = 1; passes <= within.count(); ++passes) {
    const PulseState turned = turn(look.rate, state);
    if (look.at(turned.position) != shown_->color) return start_of_pass(*last_pass_ + passes);
    // Without a pulse the position stays pinned at full brightness: the colour never changes.
    if (look.rate == 0.0) return std::nullopt;
    state = advance(look.rate, turned);
  }
  return std::nullopt;
}

std::optional<LightBarLook> Pulse::look() const {
  if (!shown_) return std::nullopt;
  return shown_->look;
}
