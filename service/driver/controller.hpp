#pragma once
// What the relay asks of a controller: two adaptive triggers and a light bar. The relay sets wanted
// values and commits them; the driver behind this interface carries them to the pad when the
// relay's loop runs it, at the times it asks for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// How the pad is reached; Reconnecting while it is away (unplugged, its Bluetooth link dropped).
enum class PadConnection : std::uint8_t { Usb, Bluetooth, Reconnecting };

class Controller {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Controller() = default;
  virtual TriggerControl& left_trigger() = 0;
  virtual TriggerControl& right_trigger() = 0;
  virtual LightBarControl& light_bar() = 0;
  // Hands everything set since the last commit to the pad as one change, at once when the pad takes
  // a report now, otherwise at its next report slot. A pass of the relay sets an effect, then its
  // forces, then the colour, and may set a trigger twice; the pad must only ever see where a pass
  // ended, never a state half-way through one.
  virtual void commit() = 0;
  // When run_due() next has work (a change waiting for its report slot, a liveness check, a
  // reconnect attempt); nullopt when it never will.
  virtual std::optional<TimePoint> due_at() const = 0;
  virtual void run_due() = 0;
  // When the pad next takes a report: a change committed earlier waits until then.
  virtual TimePoint report_slot() const = 0;
  virtual PadConnection connection() const = 0;
  // The other programs that held the pad when the driver last looked (at an open, a loss, a
  // return), each name once; none where the system cannot tell.
  virtual const std::vector<std::string>& other_holders() const {
    static const std::vector<std::string> none;
    return none;
  }
  // Turns both triggers off, hands the light bar back and lets go of the pad.
  virtual void close() = 0;
};
