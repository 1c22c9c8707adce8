/*
 * Turns each decode's failures into log lines or a running count. A clean decode forgets the
 * contents seen; a failing one first settles an overdue count, then is logged or counted.
 */
#include "console/parse_messages.hpp"

#include <functional>

#include "console/log.hpp"

ParseMessages::ParseMessages(Log& log) : log_(log) {}

void ParseMessages::report(const ParseFailures& failures, Clock::TimePoint now) {
  if (failures.count == 0) {
    logged_.clear();
    if (unlogged_ > 0 && recoveries_.spend(now)) {
      log_.log("input file parses again; " + std::to_string(unlogged_) +
               " more passes with bad lines were not logged one by one");
      unlogged_ = 0;
      counting_since_.reset();
    }
    return;
  }

  // The start time is set and cleared together with the count, so it holds a value whenever the
  // count is above zero.
  if (unlogged_ > 0 && now - *counting_since_ >= kPeriod) {
    log_.log("failed to parse input in " + std::to_string(unlogged_) +
             " more passes in the last minute");
    unlogged_ = 0;
    counting_since_.reset();
  }
  std::string identity = std::to_string(failures.count);
  for (const auto& message : failures.first) (identity += '\n') += message;
  const std::size_t key = std::hash<std::string>{}(identity);
  // The lookup comes first, so a repeated content spends no budget.
  if (!logged_.contains(key) && contents_.spend(now)) {
    for (const auto& message : failures.first) log_.log(message);
    if (failures.count > failures.first.size()) {
      log_.log("... and " + std::to_string(failures.count - failures.first.size()) + " more");
    }
    logged_.insert(key);
    return;
  }
  ++unlogged_;
  if (!counting_since_) counting_since_ = now;
}
