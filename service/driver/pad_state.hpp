#pragma once
// The state the relay wants the pad in, and the state the driver last sent it.

#include <array>
#include <cstdint>

#include "driver/controller.hpp"

struct TriggerState {
  TriggerEffect effect = TriggerEffect::Off;
  // Raw effect parameter bytes: slot i is the pad's parameter p(i + 1), whatever the effect.
  std::array<std::uint8_t, TriggerControl::kSlots> forces{};
  bool operator==(const TriggerState&) const = default;
};

struct LightBarState {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  // False until the relay first sets a colour: until then the pad keeps its own.
  bool taken_over = false;
  bool operator==(const LightBarState&) const = default;
};

struct PadState {
  TriggerState left;
  TriggerState right;
  LightBarState light_bar;
  bool operator==(const PadState&) const = default;
};
