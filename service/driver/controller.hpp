#pragma once
// What the relay asks of a controller: take the whole state wanted of the pad. The driver behind
// this interface carries it to the pad when the relay's loop runs it, at the times it asks for.
// Like every class on the relay's pass, it goes by the `now` the loop reads once a wake and hands
// down; the DualSense driver taking back a Bluetooth pad, which waits on the pad inside the wake,
// reads the clock itself (platform/clock.hpp says where else the clock is read).

#include <optional>
#include <string>
#include <vector>

#include "driver/pad_battery.hpp"
#include "driver/pad_link.hpp"
#include "driver/pad_state.hpp"
#include "platform/clock.hpp"

class Controller {
 public:
  using TimePoint = Clock::TimePoint;

  virtual ~Controller() = default;
  // The state the pad should be in from now on: sent at once when the pad takes a report now,
  // otherwise at its next report slot. Never fails: a pad that is away gets it on its return.
  virtual void set_state(const PadState& wanted, TimePoint now) = 0;
  // When run_due() next has work (a change waiting for its report slot, a liveness check, a
  // reconnect attempt); nullopt when it never will.
  virtual std::optional<TimePoint> due_at() const = 0;
  virtual void run_due(TimePoint now) = 0;
  // When the pad next takes a report: a change handed over earlier waits until then.
  virtual TimePoint report_slot() const = 0;
  // Usb or Bluetooth while the pad is there, Reconnecting while it is away.
  virtual PadLink connection() const = 0;
  // The other programs that held the pad when the driver last looked (at an open, a loss, a
  // return), each name once; none where the system cannot tell.
  virtual const std::vector<std::string>& other_holders() const {
    static const std::vector<std::string> none;
    return none;
  }
  // The battery as the pad last reported it; nothing while the pad is away or has not said.
  virtual std::optional<PadBattery> battery() const { return std::nullopt; }
  // Another program keeps changing the triggers, and padrelay has stopped answering it until it
  // has been quiet for a while.
  virtual bool triggers_contested() const { return false; }
  // Turns both triggers off, hands the light bar back and lets go of the pad.
  virtual void close() = 0;
};
