#pragma once
// A failure that can start and end again on every pass, such as a status file swapped back and
// forth between a file and something unreadable. Its start and its end are logged as they come,
// but a start within a minute of the last logged one is only counted; the count goes with the next
// message, which comes at the latest on the first pass a minute on, failing or not.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.hpp"

class Log;

class RecurringFailure {
 public:
  static constexpr std::chrono::minutes kPeriod{1};

  RecurringFailure(Log& log, const Clock& clock);

  // A pass in which the failure holds; `message` is logged when its start is.
  void failing(const std::string& message);
  // A pass without the failure; `message` is logged when the failure's start was.
  void fine(const std::string& message);

 private:
  bool may_log(Clock::TimePoint now) const;
  std::string with_count(const std::string& message);

  Log& log_;
  const Clock& clock_;
  bool active_ = false;
  bool start_logged_ = false;
  std::uint64_t unlogged_ = 0;  // failures that came and went unlogged
  std::optional<Clock::TimePoint> last_logged_;
};
