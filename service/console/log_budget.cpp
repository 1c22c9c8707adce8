/*
 * Remembers when each granted message was spent and forgets it a full period later; refusals cost
 * nothing.
 */
#include "console/log_budget.hpp"

LogBudget::LogBudget(std::size_t per_period, std::chrono::minutes period)
    : per_period_(per_period), period_(period) {}

bool LogBudget::spend(Clock::TimePoint now) {
  while (!spent_.empty() && now - spent_.front() >= period_) spent_.pop_front();
  if (spent_.size() >= per_period_) return false;
  spent_.push_back(now);
  return true;
}
