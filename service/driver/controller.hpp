#pragma once
// What the relay asks of a controller: two adaptive triggers and a light bar. The relay only sets
// wanted values and commits them; the driver behind this interface carries them to the pad on its
// own.

#include <cstdint>

enum class TriggerEffect : std::uint8_t { Off, Rigid, RigidAB, Pulse, PulseA, PulseB };

class TriggerControl {
 public:
  // Number of force slots a trigger effect has.
  static constexpr int kSlots = 10;

  virtual ~TriggerControl() = default;
  virtual void set_effect(TriggerEffect kind) = 0;
  // `slot` 0 to kSlots - 1, `value` 0 to 255; anything else throws std::out_of_range.
  virtual void set_force(int slot, int value) = 0;
};

class LightBarControl {
 public:
  virtual ~LightBarControl() = default;
  // Each channel 0 to 255; anything else throws std::out_of_range.
  virtual void set_color(int red, int green, int blue) = 0;
};

class Controller {
 public:
  virtual ~Controller() = default;
  virtual TriggerControl& left_trigger() = 0;
  virtual TriggerControl& right_trigger() = 0;
  virtual LightBarControl& light_bar() = 0;
  // Hands everything set since the last commit to the pad as one change. A pass of the relay sets
  // an effect, then its forces, then the colour, and may set a trigger twice; the pad must only
  // ever see where a pass ended, never a state half-way through one.
  virtual void commit() = 0;
  // Turns both triggers off, hands the light bar back and lets go of the pad.
  virtual void close() = 0;
};
