#include "settings/settings_file.hpp"

#include <cstdio>

#include "core/platform.hpp"
#include "core/plugin_log.hpp"

namespace hapticfeed {

namespace {

// Whole file as text. A read failure part way keeps what came before it, as an end of file would.
std::string readAll(std::FILE* file) {
  std::string content;
  char buffer[4096];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    content.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  return content;
}

}  // namespace

void loadSettingsFile(const std::string& path, const SettingsMap& defaults) {
  installSettings(defaults);
  std::FILE* file = openShared(path.c_str(), FileAccess::Read);
  if (file == nullptr) {
    writeLog("Unable to load from data file, please make sure it exists.");
    return;
  }
  std::string content;
  try {
    content = readAll(file);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  writeLog("loading settings file: " + path);

  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find('\n', start);
    std::string line = content.substr(start, end == std::string::npos ? end : end - start);
    // POSIX text mode keeps the CR of a CR LF pair; Windows text mode has already dropped it.
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    parseSettingsLine(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  writeLog("settings file loaded");
}

void parseSettingsLine(const std::string& line) {
  if (line.empty()) return;
  const char first = line.front();
  if (first == ';' || first == '/' || first == '[' || first == '\\') return;
  std::vector<std::string> pieces = splitText(line, '=');
  if (pieces.size() != 2) {
    writeLog("cannot parse line: " + line +
             ", please make sure it is assembled of the correct format "
             "(<setting_name>=<settings_value>).");
    return;
  }
  SettingsMap* store = settingsStore();
  if (store != nullptr) (*store)[std::move(pieces[0])] = std::move(pieces[1]);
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
