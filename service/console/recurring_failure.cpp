/*
 * Tracks one failure through alternating failing and fine passes, with one budget shared by start
 * messages and late counts. An end message spends nothing, as its start already paid.
 */
#include "console/recurring_failure.hpp"

#include <utility>

#include "console/log.hpp"

RecurringFailure::RecurringFailure(Log& log, std::chrono::minutes period)
    : log_(log), budget_(1, period) {}

std::string RecurringFailure::with_count(const std::string& message) {
  if (unlogged_ == 0) return message;
  std::string text = message + " (it failed and recovered " + std::to_string(unlogged_) +
                     " more times in the last minute)";
  unlogged_ = 0;
  return text;
}

void RecurringFailure::failing(std::initializer_list<std::string> lines, Clock::TimePoint now) {
  active_ = true;
  // A start held back by the budget is tried again on each later failing pass, so a failure that
  // outlasts the period still gets logged.
  if (start_logged_ || !budget_.spend(now)) return;
  bool first = true;
  for (const std::string& line : lines)
    log_.log(std::exchange(first, false) ? with_count(line) : line);
  start_logged_ = true;
}

void RecurringFailure::fine(const std::string& message, Clock::TimePoint now) {
  if (active_) {
    active_ = false;
    if (start_logged_) {
      start_logged_ = false;
      if (!message.empty()) log_.log(message);
      return;
    }
    ++unlogged_;
  }
  // Failures that came and went unlogged are counted once the period is over.
  if (unlogged_ > 0 && budget_.spend(now)) log_.log(with_count(message));
}
