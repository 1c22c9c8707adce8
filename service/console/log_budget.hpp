#pragma once
// The relay's one rate limit for the log: at most so many messages in any period, so that a cause
// that comes back on every pass cannot fill the disk. The messages it holds back are the caller's
// to count.

#include <chrono>
#include <cstddef>
#include <deque>

#include "platform/clock.hpp"

class LogBudget {
 public:
  // A period of zero holds nothing back.
  LogBudget(std::size_t per_period, std::chrono::minutes period);

  // True when a message may be logged at `now`; it then counts against the budget.
  bool spend(Clock::TimePoint now);

 private:
  const std::size_t per_period_;
  const std::chrono::minutes period_;
  std::deque<Clock::TimePoint> spent_;  // within the last period
};
