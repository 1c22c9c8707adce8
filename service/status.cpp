#include "status.hpp"

#include <algorithm>

#include "contract/bridge_contract.hpp"
#include "log.hpp"
#include "text.hpp"

namespace {

double number_or(const StatusMap& params, const std::string& key, double fallback) {
  const auto found = params.find(key);
  if (found == params.end()) return fallback;
  return read_number(found->second).value_or(fallback);
}

}  // namespace

StatusMap parse_input(Log& log, const std::vector<std::string>& lines) {
  namespace key = contract::key;
  StatusMap params{{key::kPulseRate, "0"},
                   {key::kHealth, "1"},
                   {key::kLeftTriggerMode, "1"},
                   {key::kHealthOverpowered, "0"}};
  int count = 0;
  for (const std::string& line : lines) {
    const auto pieces = split_at(line, '=');
    if (pieces.size() != 2) {
      const std::string error = pieces.size() < 2
                                    ? "the line has no \"=\""
                                    : "the line has " + std::to_string(pieces.size() - 1) +
                                          " \"=\" where one was expected";
      log.log("failed to parse input on line: " + std::to_string(count) + ", error: " + error);
      continue;
    }
    params[std::string(trim(pieces[0]))] = std::string(trim(pieces[1]));
    ++count;
  }
  return params;
}

double read_health(const StatusMap& params) {
  return std::max(std::min(number_or(params, contract::key::kHealth, 1.0), 1.0), 0.0);
}

double read_pulse_rate(const StatusMap& params) {
  const double rate = number_or(params, contract::key::kPulseRate, 0.0);
  return rate > 0.0 ? std::max(std::min(rate, 2.0), 0.2) : 0.0;
}

bool read_overpowered(const StatusMap& params) {
  const auto found = params.find(contract::key::kHealthOverpowered);
  return found != params.end() && found->second == "1";
}
