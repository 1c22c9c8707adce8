#pragma once
// The state the relay wants the pad in, whole: both triggers and the light bar. The relay hands
// the driver one of these a pass; the driver keeps the last one sent.

#include <array>
#include <cstddef>
#include <cstdint>

enum class TriggerEffect : std::uint8_t { Off, Rigid, RigidAB, Pulse, PulseA, PulseB };

struct TriggerState {
  // Number of effect parameter bytes a trigger has.
  static constexpr std::size_t kSlots = 10;

  TriggerEffect effect = TriggerEffect::Off;
  // Raw effect parameter bytes: slot i is the pad's parameter p(i + 1), whatever the effect.
  std::array<std::uint8_t, kSlots> forces{};
  bool operator==(const TriggerState&) const = default;
};

// A colour of the light bar, as the pad takes it: a byte a channel.
struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Color&) const = default;
};

struct LightBarState {
  Color color;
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
