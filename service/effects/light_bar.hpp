#pragma once
// The light bar: health as a colour from red to green (yellow while overpowered), pulsing between
// dark and full brightness faster the lower the stamina. The pulse moves one step of kPulseStep ×
// rate a pass, a pass being a millisecond of the service's clock, and turns at the first pass that
// finds it at or beyond a bound, so it may lie up to one step beyond 0 or 1.

#include <chrono>
#include <cstdint>
#include <optional>

#include "driver/pad_state.hpp"
#include "platform/clock.hpp"
#include "status/status.hpp"

// The pulse's step a pass at rate 1, in brightness (0 dark, 1 full).
inline constexpr double kPulseStep = 0.0004;

// Whole pulses a second at `rate`: dark to full and back is 2 / (kPulseStep × rate) passes of a
// millisecond.
constexpr double pulse_hertz(double rate) {
  return rate * kPulseStep * 1000.0 / 2.0;
}

// Brightest value of a health colour channel.
inline constexpr int kColorMax = 110;

// What the light bar shows over time: a colour at full brightness, pulsing at a rate (0 for a
// steady colour).
struct LightBarLook {
  // The channels at full brightness before truncation (blue is always 0): each channel of a pass's
  // colour is its own product with the position, truncated toward zero.
  double red = 0.0;
  double green = 0.0;
  double rate = 0.0;

  // The colour at `position` (0 dark, 1 full brightness, or up to a step beyond either).
  Color at(double position) const;
  Color full() const { return at(1.0); }
  friend bool operator==(const LightBarLook&, const LightBarLook&) = default;
};

LightBarLook light_bar_look(const Status& status);

struct PulseState {
  double position = 0.0;  // 0 dark, 1 full brightness
  int direction = 1;      // +1 brightening, -1 fading
  friend bool operator==(const PulseState&, const PulseState&) = default;
};

// The pulse over time. Only passes that set the light bar move it: a pass that sets it takes the
// passes since the last such pass, each one step at the last pass's rate, then turns and shows its
// colour at its own look, and steps once at its rate. A second pass in the same millisecond shows
// its look without stepping.
class Pulse {
 public:
  // Passes a wake may make up for, one at a time. A longer gap (the system slept, or the process
  // was stopped) counts as this many: nobody saw the light bar meanwhile, and stepping through
  // hours of milliseconds would hold the wake up for nothing.
  static constexpr std::int64_t kLongestGap = 60'000;

  // The service starts the pulse dark, brightening.
  explicit Pulse(PulseState start = {}) : state_(start) {}

  // The colour of the pass at `now` with `look`.
  Color color_at(Clock::TimePoint now, const LightBarLook& look);
  // A pass at `now` that does not set the light bar: the pulse stands until the next colour_at().
  void hold(Clock::TimePoint now);

  // When a pass would first show another colour than the last one at the same look, within
  // `within` of it; nothing when the last pass did not set the light bar or no change comes that
  // soon.
  std::optional<Clock::TimePoint> next_change(std::chrono::milliseconds within) const;

  // The look of the last pass, when it set the light bar.
  std::optional<LightBarLook> look() const;
  // Where the next pass starts from.
  PulseState state() const { return state_; }

 private:
  struct Shown {
    LightBarLook look;
    Color color;
  };

  PulseState state_;
  std::optional<std::int64_t> last_pass_;
  std::optional<Shown> shown_;  // the last pass's look and colour, when it set the light bar
};
