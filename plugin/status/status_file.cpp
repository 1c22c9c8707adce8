#include "status/status_file.hpp"

#include <charconv>

#include "contract/bridge_contract.hpp"
#include "log/plugin_log.hpp"
#include "platform/platform.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

std::string formatFixed6(float value) {
  // A float is below 3.5e38: 39 integer digits, sign, point and six decimals fit.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::string composeStatusText(const StatusRecord& record, const std::string& leftTriggerMode) {
  namespace key = contract::key;
  std::string text;
  text.reserve(128 + leftTriggerMode.size());
  const auto line = [&text](const char* name, std::string_view value) {
    if (!text.empty()) text += '\n';
    text += name;
    text += '=';
    text += value;
  };
  line(key::kMode, record.mode);
  line(key::kStiffness, formatFixed6(record.stiffness));
  line(key::kPulseRate, formatFixed6(record.pulseRate));
  line(key::kHealth, formatFixed6(record.health));
  line(key::kHealthOverpowered, record.healthOverpowered ? "1" : "0");
  line(key::kLeftTriggerMode, leftTriggerMode);
  return text;
}

namespace {

std::string statusFilePath() {
  return getSetting(contract::setting::kInputFilePath) + "/" +
         std::string(contract::kStatusFileName);
}

}  // namespace

bool writeStatusFile(const std::string& text) {
  return rewriteShared(statusFilePath().c_str(), text);
}

bool StatusFileWriter::update(const std::string& text, std::chrono::steady_clock::time_point now) {
  if (hasWritten_ && text == written_ && now - writtenAt_ < kHeartbeat) return false;
  if (!writeStatusFile(text)) {
    // A protected game folder fails every write, and the relay's own files with them, so the
    // player's only lead is this line (when Tallowmere/ can be written) and troubleshooting.
    if (!toldFailure_) {
      toldFailure_ = true;
      writeLog("cannot write " + escapeForLog(statusFilePath()) +
               ": its folder is missing, or the game may not write there (a game folder in a "
               "protected place such as Program Files); padrelay then sees no game, and the game "
               "says padrelay is not running");
    }
    return false;
  }
  written_ = text;
  writtenAt_ = now;
  hasWritten_ = true;
  return true;
}

}  // namespace hapticfeed
