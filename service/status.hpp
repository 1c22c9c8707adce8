#pragma once
// The status map: the text of inputs.dat as key=value pairs, with the defaults for missing keys,
// and the two clamped numbers the light bar takes from it.

#include <map>
#include <string>
#include <vector>

class Log;

using StatusMap = std::map<std::string, std::string>;

// Builds the status map from the file's lines. A line that is not exactly one key "=" value is
// logged with the count of lines stored before it and skipped.
StatusMap parse_input(Log& log, const std::vector<std::string>& lines);

// HEALTH as a number clamped to 0..1; 1 when it is no number.
double read_health(const StatusMap& params);

// PULSE_RATE clamped to 0.2..2 when above 0; 0 when it is 0 or less, or no number.
double read_pulse_rate(const StatusMap& params);

// True exactly when HEALTH_OVERPOWERED is the text "1".
bool read_overpowered(const StatusMap& params);
