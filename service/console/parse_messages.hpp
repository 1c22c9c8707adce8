#pragma once
// The parse messages of one relay, kept to a bounded size however the status file is written: the
// relay decodes every new content, and a writer that keeps rewriting a file of bad lines would
// otherwise fill the disk.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>

#include "console/log_budget.hpp"
#include "platform/clock.hpp"
#include "status/status.hpp"

class Log;

// A content's bad lines are logged at most ParseFailures::kKept at a time, then "... and N more";
// at most kContentsPerPeriod contents are logged so a period, and a content already logged since
// the file last parsed cleanly is not logged again. The parses not logged are counted: the count is
// logged at most once a period, and when the file parses cleanly again (that too at most once a
// period).
class ParseMessages {
 public:
  static constexpr std::size_t kContentsPerPeriod = 3;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit ParseMessages(Log& log);

  // One decode's bad lines at `now`; a count of 0 for a clean one.
  void report(const ParseFailures& failures, Clock::TimePoint now);

 private:
  Log& log_;
  std::set<std::size_t> logged_;  // hashes of the contents logged since the last clean parse
  LogBudget contents_{kContentsPerPeriod, kPeriod};
  LogBudget recoveries_{1, kPeriod};
  std::uint64_t unlogged_ = 0;  // failing parses only counted since the last count
  std::optional<Clock::TimePoint> counting_since_;
};
