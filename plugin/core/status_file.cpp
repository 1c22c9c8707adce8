#include "core/status_file.hpp"

#include <charconv>
#include <cstdio>

#include "core/platform.hpp"
#include "core/status_record.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

StatusRecord& statusRecord() {
  static StatusRecord record;
  return record;
}

std::string formatFixed6(float value) {
  // A float is below 3.5e38: 39 integer digits, sign, point and six decimals fit.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::string composeStatusText(const std::string& leftTriggerMode) {
  const StatusRecord& record = statusRecord();
  std::string text;
  text.reserve(128 + leftTriggerMode.size());
  text += "MODE=";
  text += record.mode;
  text += "\nSTIFFNESS=";
  text += formatFixed6(record.stiffness);
  text += "\nPULSE_RATE=";
  text += formatFixed6(record.pulseRate);
  text += "\nHEALTH=";
  text += formatFixed6(record.health);
  text += "\nHEALTH_OVERPOWERED=";
  text += record.healthOverpowered ? "1" : "0";
  text += "\nLEFT_TRIGGER_MODE=";
  text += leftTriggerMode;
  return text;
}

void writeStatusFile(const std::string& text) {
  const std::string path = getSetting("InputFilePath") + "/inputs.dat";
  std::FILE* file = openShared(path.c_str(), FileAccess::Truncate);
  if (file == nullptr) return;
  // The stream's buffer holds the whole text and hands it over at close: the file is empty only
  // between the truncating open and the close.
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace hapticfeed
