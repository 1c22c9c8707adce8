#pragma once
// The status file inputs.dat: six "KEY=value" lines, written in place when they change and once a
// second besides.

#include <chrono>
#include <string>

#include "status/status_record.hpp"

namespace hapticfeed {

// "%f" of the value widened to double, with "." whatever the locale: sign, integer digits, six
// decimals rounded to nearest, no exponent.
std::string formatFixed6(float value);

// MODE, STIFFNESS, PULSE_RATE, HEALTH, HEALTH_OVERPOWERED from the record and LEFT_TRIGGER_MODE as
// given, joined by LF, none after the last line.
std::string composeStatusText(const StatusRecord& record, const std::string& leftTriggerMode);

// InputFilePath + "/inputs.dat": opened shared in text mode, truncated, written, closed. True when
// all three succeeded. A file that cannot be opened (missing folder, denied) is left as it was; no
// file error is logged or raised.
bool writeStatusFile(const std::string& text);

// Keeps the status file current without rewriting it every frame: a pass writes only when its text
// differs from the last one written successfully, or when a second has gone by since that write
// (a deleted file comes back, and a reader can tell the game is alive from the file's age). A
// failed write is tried again by the next pass; the first failure of a run of the script is logged.
class StatusFileWriter {
 public:
  static constexpr std::chrono::milliseconds kHeartbeat{1000};

  // Writes `text` when it is due at `now`, the frame's clock reading; true when it wrote the file.
  bool update(const std::string& text, std::chrono::steady_clock::time_point now);

 private:
  std::string written_;
  std::chrono::steady_clock::time_point writtenAt_{};
  bool hasWritten_ = false;
  bool toldFailure_ = false;
};

}  // namespace hapticfeed
