#pragma once
// One pass of the relay, as values: the status file's text, decoded once per distinct content,
// gives the triggers' next state from the previous one and the light bar's colour from the pulse;
// the whole state goes to the controller.

#include <chrono>
#include <optional>
#include <string>

#include "console/parse_messages.hpp"
#include "console/recurring_failure.hpp"
#include "driver/controller.hpp"
#include "effects/light_bar.hpp"
#include "effects/triggers.hpp"
#include "platform/clock.hpp"
#include "platform/wakeup.hpp"
#include "status/status.hpp"
#include "status/status_reader.hpp"
#include "test_seam.hpp"

class Log;

class Relay {
 public:
  // The status file is read at least once a `safety_pass`, in case a file notification was missed.
  Relay(Log& log, Controller& controller, const Clock& clock, StatusReader::ReadFile read_file,
        TriggerStrengths strengths = {},
        std::chrono::milliseconds safety_pass = std::chrono::milliseconds(1000));

  // The relay's part of a wake of the loop, which says what woke it: reads the file when that is
  // due, runs a pass when there is something new to show, then the controller's errands that are
  // due. Returns when the relay or the controller next has work.
  Clock::TimePoint wake(Wake why, Clock::TimePoint now);

  // Settings that changed while the relay runs, in force from the next wake, which reads the file
  // and passes: the strengths, and another status file, read afresh.
  void set_strengths(TriggerStrengths strengths) {
    strengths_ = strengths;
    settings_changed_ = true;
  }
  void read_from(StatusReader::ReadFile read_file) {
    reader_.read_from(std::move(read_file));
    settings_changed_ = true;
  }

  // What the last pass handed to the controller.
  const PadState& state() const { return state_; }
  // The light bar's look as the last pass set it; nothing when that pass did not set it.
  std::optional<LightBarLook> light_bar_look() const { return pulse_.look(); }

 private:
  // Tests take a wake apart: the read, the pass, the pulse.
  friend struct TestSeam<Relay>;

  // Reads the file at `now`; true when passes now go by something other than before. A pass that
  // would find the same as the last one and show the same colour sets nothing new: wake() skips it.
  bool refresh(Clock::TimePoint now) { return reader_.refresh(now); }
  // When the file should be read again although nothing says it changed.
  std::optional<Clock::TimePoint> reread_at() const { return reader_.reread_at(); }

  // The pass at `now`, by the last read: an unreadable file keeps the last state; an empty one
  // turns the triggers off; content sets the triggers by the table and the light bar by the pulse.
  void pass(Clock::TimePoint now);

  // When a pass would show another colour, within `within` of the last one.
  std::optional<Clock::TimePoint> next_color_change(std::chrono::milliseconds within) const {
    return pulse_.next_change(within);
  }
  PulseState pulse() const { return pulse_.state(); }

  struct Decoded {
    std::string text;
    Status status;
  };

  Controller& controller_;
  const std::chrono::milliseconds safety_pass_;
  StatusReader reader_;
  TriggerStrengths strengths_;
  ParseMessages parse_messages_;
  RecurringFailure unreadable_;
  // A status the trigger table fails on: the plug-in may write the same one for minutes.
  RecurringFailure failed_;
  std::optional<Decoded> decoded_;
  PadState state_;
  Pulse pulse_;

  // The schedule wake() keeps.
  bool first_wake_ = true;
  bool settings_changed_ = false;
  Clock::TimePoint last_read_{};
  std::optional<Clock::TimePoint> color_change_at_;
};
