#pragma once
// The light bar: health as a colour from red to green (yellow while overpowered), pulsing with
// stamina. One pass moves the pulse position by 0.0004 × rate between dark (0) and full brightness
// (1).

#include <cstdint>
#include <optional>
#include <utility>

#include "driver/controller.hpp"

struct PulseState {
  double position = 0.0;  // 0 dark, 1 full brightness; may lie up to one step beyond either bound
  int direction = 1;      // +1 brightening, -1 fading
  friend bool operator==(const PulseState&, const PulseState&) = default;
};

struct Color {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// What the light bar shows over time: one colour, steady or pulsing between dark and full.
struct LightBarLook {
  Color full;         // the colour at full brightness
  double rate = 0.0;  // the stamina pulse rate, 0 for a steady colour
  friend bool operator==(const LightBarLook&, const LightBarLook&) = default;
};

// Brightest value of a health colour channel.
inline constexpr int kColorMax = 110;

// Sets the light bar for one pass from the pulse state and returns the advanced (position,
// direction). A throw from the light bar leaves without a result, so the caller keeps its old
// state.
std::pair<double, int> handle_leds(LightBarControl& light_bar, double rate, double interval_pos,
                                   int interval_direction, double greeness, bool overpowered);

// The colour a pass shows for the pulse state it starts from.
Color pulse_color(double rate, PulseState state, double greeness, bool overpowered);

// The state after one pass, as handle_leds returns it, without touching the light bar.
PulseState step_pulse(double rate, PulseState state);

// Whole passes from the last pass (which left `state` and showed `shown`) until a pass would show
// another colour at an unchanged rate and health; nullopt when none would within `limit` passes.
std::optional<std::int64_t> passes_until_color_change(double rate, PulseState state,
                                                      double greeness, bool overpowered,
                                                      Color shown, std::int64_t limit);
