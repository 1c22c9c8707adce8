#include "settings/settings.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "console/log.hpp"
#include "contract/bridge_contract.hpp"
#include "platform/files.hpp"
#include "settings/settings_diagnosis.hpp"
#include "text/text.hpp"

namespace {

using namespace contract::setting;

constexpr int kDefaultStrength = 100, kMaxStrength = 200;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Settings.ini is a hand-edited file of a few lines; anything this large is not one.
constexpr std::size_t kMaxSettingsSize = 64 * 1024;
// Messages about how the plug-in reads the file differently; the rest are counted.
constexpr std::size_t kMaxDifferenceMessages = 3;

void apply_lines(Settings& settings, const std::string& text) {
  const auto lines = split_lines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (line.starts_with(';') || trim(line).empty()) continue;
    const auto pieces = split_at(line, '=');
    if (pieces.size() < 2) {
      throw std::runtime_error("line " + std::to_string(index + 1) +
                               " has no \"=\": " + quote_line(line));
    }
    std::string key(trim(pieces[0]));
    std::string value(trim(pieces[1]));
    if (key == kInputFilePath) value += '/';
    settings[std::move(key)] = std::move(value);
  }
}

void log_differences(Log& log, const std::string& text) {
  const auto messages = differences_from_plugin(text);
  const std::size_t shown = std::min(messages.size(), kMaxDifferenceMessages);
  for (std::size_t index = 0; index < shown; ++index) log.log(messages[index]);
  if (messages.size() > shown)
    log.log("... and " + std::to_string(messages.size() - shown) + " more");
}

}  // namespace

Settings read_settings_file(Log& log, const std::filesystem::path& path, std::string* text) {
  Settings settings{{std::string(kInputFilePath), ""}};
  // The read tells a missing file itself: no look before it that could be outdated by the read.
  const FileRead read = read_settings_bytes(path);
  if (!read.ok() && read.error().kind == FileError::Kind::Missing) {
    log.log("settings file was not found, using defaults");
    return settings;
  }
  log.log("settings file found.");
  if (!read.ok()) {
    log.log("failed to read settings file. cannot read " + path.string() + ": " +
            read.error().reason);
    return settings;
  }
  if (text != nullptr) *text = read.value();
  return read_settings_text(log, read.value());
}

Settings read_settings_text(Log& log, const std::string& text) {
  Settings settings{{std::string(kInputFilePath), ""}};
  // The plug-in does not strip a byte-order mark either, so both programs miss the first line
  // alike; say so, since the player cannot see the mark in an editor.
  if (text.starts_with(kByteOrderMark)) {
    log.log("settings file starts with a byte-order mark; its first line will not match a setting");
  }
  try {
    apply_lines(settings, text);
  } catch (const std::exception& failure) {
    log.log(std::string("failed to read settings file. ") + failure.what());
  }
  log_differences(log, text);
  return settings;
}

Settings peek_settings_file(const std::filesystem::path& path) {
  Settings settings{{std::string(kInputFilePath), ""}};
  const FileRead read = read_settings_bytes(path);
  if (!read.ok()) return settings;
  try {
    apply_lines(settings, read.value());
  } catch (const std::exception&) {
    // As read_settings_file: the lines before the bad one count.
  }
  return settings;
}

FileRead read_settings_bytes(const std::filesystem::path& path) {
  return read_whole_file(path, kMaxSettingsSize);
}

std::string input_file_path(const Settings& settings) {
  const auto found = settings.find(std::string(kInputFilePath));
  return (found == settings.end() ? std::string() : found->second) + contract::kStatusFileName;
}

namespace {

// The setting `name` as a strength; `fallback` when it is absent or (logged) not one.
int strength_setting(Log& log, const Settings& settings, std::string_view name, int fallback) {
  const auto found = settings.find(std::string(name));
  if (found == settings.end()) return fallback;
  const std::string& text = found->second;
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc{} && end == text.data() + text.size() && value >= 0 &&
      value <= kMaxStrength) {
    return value;
  }
  log.log(std::string(name) + " must be a whole percentage from 0 to " +
          std::to_string(kMaxStrength) + ", not \"" + text + "\"; using " +
          std::to_string(fallback));
  return fallback;
}

}  // namespace

TriggerStrengths trigger_strengths(Log& log, const Settings& settings) {
  const int both = strength_setting(log, settings, kTriggerStrength, kDefaultStrength);
  return {strength_setting(log, settings, kLeftTriggerStrength, both),
          strength_setting(log, settings, kRightTriggerStrength, both)};
}

std::string absolute_input_file_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}
