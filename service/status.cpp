/*
 * Builds a key-value map from the status file's lines and keeps the complaints about bad lines
 * from flooding the log. parse_input starts from defaults, lets good lines overwrite them, and
 * hands its failures to report after each parse, clean ones included, since a count of 0 is what
 * resets the memory of logged contents. The read functions then take single values from the
 * finished map, falling back and clamping as they go.
 */
#include "status.hpp"

#include <algorithm>
#include <utility>

#include "contract/bridge_contract.hpp"
#include "log.hpp"
#include "text.hpp"

namespace {

// The fallback serves both a missing key and a text that read_number does not accept.
double number_or(const StatusMap& params, const std::string& key, double fallback) {
  const auto found = params.find(key);
  if (found == params.end()) return fallback;
  return read_number(found->second).value_or(fallback);
}

}  // namespace

ParseMessages::ParseMessages(Log& log, Now now) : log_(log), now_(std::move(now)) {}

void ParseMessages::report(const ParseFailures& failures) {
  const Clock::time_point now = now_();
  while (!logged_at_.empty() && now - logged_at_.front() >= kPeriod) logged_at_.pop_front();

  if (failures.count == 0) {
    // Only the hashes are forgotten; logged_at_ stays, so a file that flips between good and bad
    // still meets the limit per period.
    logged_.clear();
    if (unlogged_ > 0 && (!last_recovery_ || now - *last_recovery_ >= kPeriod)) {
      log_.log("input file parses again; " + std::to_string(unlogged_) +
               " more passes with bad lines were not logged one by one");
      unlogged_ = 0;
      counting_since_.reset();
      last_recovery_ = now;
    }
    return;
  }

  // counting_since_ is set and cleared together with unlogged_, so it holds a time whenever the
  // count is above 0.
  if (unlogged_ > 0 && now - *counting_since_ >= kPeriod) {
    log_.log("failed to parse input in " + std::to_string(unlogged_) +
             " more passes in the last minute");
    unlogged_ = 0;
    counting_since_.reset();
  }
  // Contents with the same total and the same first messages count as one, even if their lines
  // differ.
  std::string identity = std::to_string(failures.count);
  for (const auto& message : failures.first) (identity += '\n') += message;
  const std::size_t key = std::hash<std::string>{}(identity);
  if (!logged_.contains(key) && logged_at_.size() < kContentsPerPeriod) {
    for (const auto& message : failures.first) log_.log(message);
    if (failures.count > failures.first.size()) {
      log_.log("... and " + std::to_string(failures.count - failures.first.size()) + " more");
    }
    logged_.insert(key);
    logged_at_.push_back(now);
    return;
  }
  ++unlogged_;
  if (!counting_since_) counting_since_ = now;
}

StatusMap parse_input(ParseMessages& messages, const std::vector<std::string>& lines) {
  namespace key = contract::key;
  StatusMap params{{key::kPulseRate, "0"},
                   {key::kHealth, "1"},
                   {key::kLeftTriggerMode, "1"},
                   {key::kHealthOverpowered, "0"}};
  int count = 0;
  ParseFailures failures;
  for (const std::string& line : lines) {
    const auto separators = static_cast<std::size_t>(std::count(line.begin(), line.end(), '='));
    if (separators != 1) {
      // Only the messages that may be logged are made: a file can hold half a million bad lines.
      if (failures.first.size() < ParseMessages::kLinesPerContent) {
        const std::string error = separators == 0 ? "the line has no \"=\""
                                                  : "the line has " + std::to_string(separators) +
                                                        " \"=\" where one was expected";
        // For the lines "A=1", "x", "B=2", "y" the messages name 1 and 2, the good lines stored
        // before each.
        failures.first.push_back("failed to parse input on line: " + std::to_string(count) +
                                 ", error: " + error);
      }
      ++failures.count;
      continue;
    }
    const std::size_t at = line.find('=');
    params[std::string(trim(std::string_view(line).substr(0, at)))] =
        std::string(trim(std::string_view(line).substr(at + 1)));
    ++count;
  }
  messages.report(failures);
  return params;
}

double read_health(const StatusMap& params) {
  return std::max(std::min(number_or(params, contract::key::kHealth, 1.0), 1.0), 0.0);
}

double read_pulse_rate(const StatusMap& params) {
  const double rate = number_or(params, contract::key::kPulseRate, 0.0);
  // 0.05 becomes 0.2 and 5 becomes 2, but -1 gives 0: the lower bound applies to positive rates
  // only.
  return rate > 0.0 ? std::max(std::min(rate, 2.0), 0.2) : 0.0;
}

bool read_overpowered(const StatusMap& params) {
  const auto found = params.find(contract::key::kHealthOverpowered);
  return found != params.end() && found->second == "1";
}
