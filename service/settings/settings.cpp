#include "settings/settings.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "contract/bridge_contract.hpp"
#include "settings/settings_diagnosis.hpp"
#include "settings/settings_line.hpp"
#include "text/text.hpp"

namespace {

using namespace contract::setting;

constexpr int kDefaultStrength = 100, kMaxStrength = 200;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Settings.ini is a hand-edited file of a few lines; anything this large is not one.
constexpr std::size_t kMaxSettingsSize = 64 * 1024;
// Messages about how the plug-in reads the file differently; the rest are counted.
constexpr std::size_t kMaxDifferenceMessages = 3;

// Applies the lines of `text` to `settings`; why the reading stopped, when it did.
std::optional<std::string> apply_lines(Settings& settings, const std::string& text) {
  const auto lines = split_lines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    SettingsLine line = read_settings_line(lines[index]);
    if (line.kind == SettingsLine::Kind::Skipped) continue;
    if (line.kind == SettingsLine::Kind::NoEquals) {
      return "line " + std::to_string(index + 1) + " has no \"=\": " + quote_line(lines[index]);
    }
    if (line.name == kInputFilePath) line.value += '/';
    settings[std::move(line.name)] = std::move(line.value);
  }
  return std::nullopt;
}

void add_differences(std::vector<std::string>& log, const std::string& text) {
  const auto messages = differences_from_plugin(text);
  const std::size_t shown = std::min(messages.size(), kMaxDifferenceMessages);
  log.insert(log.end(), messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(shown));
  if (messages.size() > shown) {
    log.push_back("... and " + std::to_string(messages.size() - shown) + " more");
  }
}

std::string absolute_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// The setting `name` as a strength; `fallback` when it is absent or (logged) not one.
int strength_setting(const Settings& settings, std::string_view name, int fallback,
                     std::vector<std::string>& log) {
  const auto found = settings.find(std::string(name));
  if (found == settings.end()) return fallback;
  const std::string& text = found->second;
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc{} && end == text.data() + text.size() && value >= 0 &&
      value <= kMaxStrength) {
    return value;
  }
  log.push_back(std::string(name) + " must be a whole percentage from 0 to " +
                std::to_string(kMaxStrength) + ", not \"" + text + "\"; using " +
                std::to_string(fallback));
  return fallback;
}

}  // namespace

SettingsReading read_settings(std::string text) {
  SettingsReading reading;
  RelaySettings& settings = reading.settings;
  settings.values = {{std::string(kInputFilePath), ""}};
  // The plug-in does not strip a byte-order mark either, so both programs miss the first line
  // alike; say so, since the player cannot see the mark in an editor.
  if (text.starts_with(kByteOrderMark)) {
    reading.log.emplace_back(
        "settings file starts with a byte-order mark; its first line will not match a setting");
  }
  if (const auto stop = apply_lines(settings.values, text)) {
    reading.log.push_back("failed to read settings file. " + *stop);
  }
  add_differences(reading.log, text);
  settings.input_file_path = settings.values.at(kInputFilePath) + contract::kStatusFileName;
  settings.status_file = absolute_path(settings.input_file_path);
  settings.strengths = trigger_strengths(settings.values, reading.log);
  reading.text = std::move(text);
  return reading;
}

SettingsReading read_settings_file(const std::filesystem::path& path) {
  // The read tells a missing file itself: no look before it that could be outdated by the read.
  FileRead read = read_settings_bytes(path);
  if (!read.ok() && read.error().kind == FileError::Kind::Missing) {
    SettingsReading defaults = read_settings({});
    defaults.log.emplace_back("settings file was not found, using defaults");
    return defaults;
  }
  std::vector<std::string> log{"settings file found."};
  std::string text;
  if (read.ok()) {
    text = std::move(read.value());
  } else {
    log.push_back("failed to read settings file. cannot read " + path.string() + ": " +
                  read.error().reason);
  }
  SettingsReading reading = read_settings(std::move(text));
  reading.log.insert(reading.log.begin(), log.begin(), log.end());
  return reading;
}

FileRead read_settings_bytes(const std::filesystem::path& path) {
  return read_whole_file(path, kMaxSettingsSize);
}

TriggerStrengths trigger_strengths(const Settings& settings, std::vector<std::string>& log) {
  const int both = strength_setting(settings, kTriggerStrength, kDefaultStrength, log);
  return {strength_setting(settings, kLeftTriggerStrength, both, log),
          strength_setting(settings, kRightTriggerStrength, both, log)};
}
