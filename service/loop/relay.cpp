#include "loop/relay.hpp"

#include <algorithm>

#include "console/log.hpp"

namespace {

// How long the safety pass may wait for the driver's next errand to share its wake.
constexpr std::chrono::milliseconds kShareWake{50};

}  // namespace

Relay::Relay(Log& log, Controller& controller, const Clock& clock, StatusReader::ReadFile read_file,
             TriggerStrengths strengths, std::chrono::milliseconds safety_pass)
    : controller_(controller),
      safety_pass_(safety_pass),
      reader_(std::move(read_file), clock),
      strengths_(strengths),
      parse_messages_(log),
      unreadable_(log, RecurringFailure::kOnceAMinute),
      failed_(log, RecurringFailure::kEveryStart) {}

Clock::TimePoint Relay::wake(Wake why, Clock::TimePoint now) {
  // The file is read when it changed, and by the safety pass in case a notification was missed;
  // a pulse wake goes by the last read. The plug-in rewrites the same text often: a read that
  // finds it again leaves the pad as it is.
  const auto reread = reader_.reread_at();
  bool news = false;
  if (first_wake_ || settings_changed_ || why == Wake::FileChanged ||
      now - last_read_ >= safety_pass_ || (reread && now >= *reread)) {
    news = refresh(now);
    last_read_ = now;
  }
  if (first_wake_ || settings_changed_ || news || (color_change_at_ && now >= *color_change_at_)) {
    pass(now);
    color_change_at_ = next_color_change(safety_pass_);
  }
  first_wake_ = false;
  settings_changed_ = false;
  if (const auto due = controller_.due_at(); due && now >= *due) controller_.run_due(now);

  Clock::TimePoint next = last_read_ + safety_pass_;
  // The safety pass waits for the driver's liveness check when that comes a little later, so
  // that the two once-a-second errands share one wake instead of drifting side by side.
  if (const auto due = controller_.due_at(); due && *due > next && *due - next < kShareWake) {
    next = *due;
  }
  if (const auto settled = reader_.reread_at()) next = std::min(next, *settled);
  // A colour that changes before the pad takes its next report waits for that slot, where the
  // pass computes the colour of that moment: one wake per report.
  if (color_change_at_) {
    next = std::min(next, std::max(*color_change_at_, controller_.report_slot()));
  }
  if (const auto due = controller_.due_at()) next = std::min(next, *due);
  return next;
}

void Relay::pass(Clock::TimePoint now) {
  const FileRead& read = reader_.current();
  if (!read.ok()) {
    // Keep the last effects: a file that is briefly away (replaced, locked) must not flick the pad
    // off.
    unreadable_.failing(
        "input file cannot be read (" + read.error().reason + "), keeping the last effects", now);
    pulse_.hold(now);
    return;
  }
  unreadable_.fine("input file can be read again", now);

  const std::string& text = read.value();
  if (text.empty()) {
    state_ = triggers_off(state_);
    pulse_.hold(now);
    controller_.set_state(state_, now);
    return;
  }

  // Parse messages come once per distinct content, not on every wake that finds the same text.
  if (!decoded_ || decoded_->text != text) {
    DecodedStatus decoded = decode_status(text);
    parse_messages_.report(decoded.bad_lines, now);
    decoded_ = Decoded{text, decoded.status};
  }
  const Status& status = decoded_->status;
  TriggerOutcome next = next_triggers(state_, status, strengths_);
  state_ = next.state;
  if (next.failure) {
    // What the table set before it stopped is in force; the light bar waits for a whole pass.
    failed_.failing({"failed to handle controller: " + *next.failure, "waiting for recovery..."},
                    now);
    pulse_.hold(now);
  } else {
    state_.light_bar = {pulse_.color_at(now, ::light_bar_look(status)), true};
    failed_.fine({}, now);
  }
  controller_.set_state(state_, now);
}
