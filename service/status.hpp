#pragma once
// The status map: the text of inputs.dat as key=value pairs, with the defaults for missing keys,
// and the two clamped numbers the light bar takes from it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Log;

using StatusMap = std::map<std::string, std::string>;

// The bad lines of one parse: the messages of the first few, and how many there were.
struct ParseFailures {
  std::vector<std::string> first;
  std::size_t count = 0;
};

// The parse messages of one relay, kept to a bounded size however the file is written: the relay
// parses every new content, and a writer that keeps rewriting a file of bad lines would otherwise
// fill the disk. A content's bad lines are logged at most kLinesPerContent at a time, then "... and
// N more"; at most kContentsPerPeriod contents are logged so a period, and a content already
// logged since the file last parsed cleanly is not logged again. The parses not logged are counted:
// the count is logged at most once a period, and when the file parses cleanly again (that too at
// most once a period).
class ParseMessages {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  static constexpr std::size_t kLinesPerContent = 3;
  static constexpr std::size_t kContentsPerPeriod = 3;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit ParseMessages(Log& log, Now now = &Clock::now);

  // One parse's bad lines; a count of 0 for a clean parse.
  void report(const ParseFailures& failures);

 private:
  Log& log_;
  Now now_;
  std::set<std::size_t> logged_;  // hashes of the contents logged since the last clean parse
  std::deque<Clock::time_point> logged_at_;  // when contents were logged, within the last period
  std::uint64_t unlogged_ = 0;               // failing parses only counted since the last count
  std::optional<Clock::time_point> counting_since_;
  std::optional<Clock::time_point> last_recovery_;
};

// Builds the status map from the file's lines. A line that is not exactly one key "=" value is
// reported with the count of lines stored before it and skipped.
StatusMap parse_input(ParseMessages& messages, const std::vector<std::string>& lines);

// HEALTH as a number clamped to 0..1; 1 when it is no number.
double read_health(const StatusMap& params);

// PULSE_RATE clamped to 0.2..2 when above 0; 0 when it is 0 or less, or no number.
double read_pulse_rate(const StatusMap& params);

// True exactly when HEALTH_OVERPOWERED is the text "1".
bool read_overpowered(const StatusMap& params);
