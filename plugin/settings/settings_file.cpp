#include "settings/settings_file.hpp"

#include <cstdio>
#include <optional>
#include <set>

#include "log/plugin_log.hpp"
#include "platform/platform.hpp"

namespace hapticfeed {

namespace {

// Distinct lines that cannot be parsed logged one by one; the rest are counted in one line.
constexpr std::size_t kRejectedLinesLogged = 5;

// The whole file, or nothing when it holds more than `limit` bytes. A read failure part way keeps
// what came before it, as an end of file would.
std::optional<std::string> readAtMost(std::FILE* file, std::size_t limit) {
  std::string content;
  char buffer[4096];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    if (content.size() + got > limit) return std::nullopt;
    content.append(buffer, got);
    if (got < sizeof buffer) return content;
  }
}

std::string rejectionMessage(const std::string& line) {
  return "cannot parse line: " + escapeForLog(line) +
         ", please make sure it is assembled of the correct format "
         "(<setting_name>=<settings_value>).";
}

// The file's text, or nullopt, logged, when it cannot be opened or is too large to be a settings
// file; `instead` says what is in force then.
std::optional<std::string> readSettingsFile(const std::string& path, const char* instead) {
  std::FILE* file = openShared(path.c_str(), FileAccess::Read);
  if (file == nullptr) {
    writeLog("Unable to load from data file, please make sure it exists.");
    return std::nullopt;
  }
  std::optional<std::string> content;
  try {
    content = readAtMost(file, kMaxSettingsBytes);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  if (!content) {
    writeLog("settings file " + escapeForLog(path) + " is larger than " +
             std::to_string(kMaxSettingsBytes / 1024) + " KiB: ignored, " + instead);
  }
  return content;
}

// Applies `content` to the store line by line, with the log lines of a load.
void applySettingsText(const std::string& path, const std::string& content) {
  writeLog("loading settings file: " + escapeForLog(path));

  std::set<std::string> rejected;
  std::size_t unlogged = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    std::string line = content.substr(start, end == std::string::npos ? end : end - start);
    // POSIX text mode keeps the CR of a CR LF pair; Windows text mode has already dropped it.
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    if (!parseSettingsLine(line)) {
      if (rejected.size() < kRejectedLinesLogged && rejected.insert(line).second) {
        writeLog(rejectionMessage(line));
      } else {
        ++unlogged;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (unlogged > 0) {
    writeLog("\u2026 and " + std::to_string(unlogged) + " more lines that cannot be parsed");
  }
  writeLog("settings file loaded");
}

}  // namespace

void loadSettingsFile(const std::string& path, const SettingsMap& defaults) {
  installSettings(defaults);
  if (const auto content = readSettingsFile(path, "the defaults are in force")) {
    applySettingsText(path, *content);
  }
}

bool reloadSettingsFile(const std::string& path, const SettingsMap& defaults) {
  const auto content = readSettingsFile(path, "the settings in force stay");
  if (!content) return false;
  installSettings(defaults);
  applySettingsText(path, *content);
  return true;
}

bool parseSettingsLine(const std::string& line) {
  if (line.empty()) return true;
  const char first = line.front();
  if (first == ';' || first == '/' || first == '[' || first == '\\') return true;
  std::vector<std::string> pieces = splitText(line, '=');
  if (pieces.size() != 2) return false;
  SettingsMap* store = settingsStore();
  if (store != nullptr) (*store)[std::move(pieces[0])] = std::move(pieces[1]);
  return true;
}

std::vector<std::string> splitText(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace hapticfeed
