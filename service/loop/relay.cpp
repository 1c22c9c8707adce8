#include "loop/relay.hpp"

#include "console/log.hpp"

Relay::Relay(Log& log, Controller& controller, StatusReader::ReadFile read_file, const Clock& clock,
             TriggerStrengths strengths)
    : controller_(controller),
      reader_(std::move(read_file), clock),
      strengths_(strengths),
      parse_messages_(log, clock),
      unreadable_(log, clock, RecurringFailure::kOnceAMinute),
      failed_(log, clock, RecurringFailure::kEveryStart) {}

void Relay::pass(Clock::TimePoint now) {
  const FileRead& read = reader_.current();
  if (!read.ok) {
    // Keep the last effects: a file that is briefly away (replaced, locked) must not flick the pad
    // off.
    unreadable_.failing("input file cannot be read (" + read.reason +
                        "), keeping the last effects");
    pulse_.hold(now);
    return;
  }
  unreadable_.fine("input file can be read again");

  if (read.text.empty()) {
    state_ = triggers_off(state_);
    pulse_.hold(now);
    controller_.set_state(state_, now);
    return;
  }

  // Parse messages come once per distinct content, not on every wake that finds the same text.
  if (!decoded_ || decoded_->text != read.text) {
    DecodedStatus decoded = decode_status(read.text);
    parse_messages_.report(decoded.bad_lines);
    decoded_ = Decoded{read.text, decoded.status};
  }
  const Status& status = decoded_->status;
  TriggerOutcome next = next_triggers(state_, status, strengths_);
  state_ = next.state;
  if (next.failure) {
    // What the table set before it stopped is in force; the light bar waits for a whole pass.
    failed_.failing({"failed to handle controller: " + *next.failure, "waiting for recovery..."});
    pulse_.hold(now);
  } else {
    const Color color = pulse_.color_at(now, ::light_bar_look(status));
    state_.light_bar = {static_cast<std::uint8_t>(color.red),
                        static_cast<std::uint8_t>(color.green),
                        static_cast<std::uint8_t>(color.blue), true};
    failed_.fine();
  }
  controller_.set_state(state_, now);
}
