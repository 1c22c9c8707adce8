#include "settings.hpp"

#include <stdexcept>
#include <string_view>
#include <system_error>

#include "contract/bridge_contract.hpp"
#include "files.hpp"
#include "log.hpp"
#include "text.hpp"

namespace {

constexpr std::string_view kInputFilePath = "InputFilePath";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Settings.ini is a hand-edited file of a few lines; anything this large is not one.
constexpr std::size_t kMaxSettingsSize = 1024 * 1024;

void apply_lines(Settings& settings, const std::string& text) {
  const auto lines = split_lines(text);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    if (line.starts_with(';') || trim(line).empty()) continue;
    const auto pieces = split_at(line, '=');
    if (pieces.size() < 2) {
      throw std::runtime_error("line " + std::to_string(index + 1) + " has no \"=\": " + line);
    }
    std::string key(trim(pieces[0]));
    std::string value(trim(pieces[1]));
    if (key == kInputFilePath) value += '/';
    settings[std::move(key)] = std::move(value);
  }
}

}  // namespace

Settings read_settings_file(Log& log, const std::filesystem::path& path) {
  Settings settings{{std::string(kInputFilePath), ""}};
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    log.log("settings file was not found, using defaults");
    return settings;
  }
  log.log("settings file found.");
  try {
    const FileRead read = read_whole_file(path, kMaxSettingsSize);
    if (!read.ok) throw std::runtime_error("cannot read " + path.string() + ": " + read.reason);
    // The plug-in does not strip a byte-order mark either, so both programs miss the first line
    // alike; say so, since the player cannot see the mark in an editor.
    if (read.text.starts_with(kByteOrderMark)) {
      log.log(
          "settings file starts with a byte-order mark; its first line will not match a setting");
    }
    apply_lines(settings, read.text);
  } catch (const std::exception& failure) {
    log.log(std::string("failed to read settings file. ") + failure.what());
  }
  return settings;
}

std::string input_file_path(const Settings& settings) {
  const auto found = settings.find(std::string(kInputFilePath));
  return (found == settings.end() ? std::string() : found->second) + contract::kStatusFileName;
}
