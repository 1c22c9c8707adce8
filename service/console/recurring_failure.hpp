#pragma once
// The relay's one way of logging a failure that can start and end again on every pass: a status
// file swapped back and forth between a file and something unreadable, a status that fails the
// trigger table until the game writes another, a state file that cannot be written. Its start is
// logged once, and its end when it comes (where the failure has words for it). With a period, a
// start within the period of the last logged one is only counted; the count goes with the next
// message, which comes at the latest on the first pass a period on, failing or not.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/log_budget.hpp"
#include "platform/clock.hpp"

class Log;

class RecurringFailure {
 public:
  // Starts within a minute of the last logged one are only counted.
  static constexpr std::chrono::minutes kOnceAMinute{1};
  // Every start is logged.
  static constexpr std::chrono::minutes kEveryStart{0};

  RecurringFailure(Log& log, std::chrono::minutes period);

  // A pass at `now` in which the failure holds; `lines` are logged when its start is.
  void failing(std::initializer_list<std::string> lines, Clock::TimePoint now);
  void failing(const std::string& message, Clock::TimePoint now) { failing({message}, now); }
  // A pass at `now` without the failure; `message` is logged when the failure's start was (an
  // empty one says nothing).
  void fine(const std::string& message, Clock::TimePoint now);

 private:
  std::string with_count(const std::string& message);

  Log& log_;
  LogBudget budget_;
  bool active_ = false;
  bool start_logged_ = false;
  std::uint64_t unlogged_ = 0;  // failures that came and went unlogged
};
