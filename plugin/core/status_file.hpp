#pragma once
// The status file inputs.dat: six "KEY=value" lines rewritten in place after every completed pass.

#include <string>

namespace hapticfeed {

// "%f" of the value widened to double, with "." whatever the locale: sign, integer digits, six
// decimals rounded to nearest, no exponent.
std::string formatFixed6(float value);

// MODE, STIFFNESS, PULSE_RATE, HEALTH, HEALTH_OVERPOWERED from the record and LEFT_TRIGGER_MODE as
// given, joined by LF, none after the last line.
std::string composeStatusText(const std::string& leftTriggerMode);

// InputFilePath + "/inputs.dat": opened shared in text mode, truncated, written, closed. A file
// that cannot be opened (missing folder, denied) is left as it was; no file error is reported or
// raised.
void writeStatusFile(const std::string& text);

}  // namespace hapticfeed
