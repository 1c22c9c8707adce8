#pragma once
// Settings.ini as padrelay follows it while it runs: read at start, read again whenever the wakeup
// says it changed, and taken when its text differs from the text in force. A file that cannot be
// read keeps what is in force.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "settings/settings.hpp"

class Log;

class SettingsWatch {
 public:
  SettingsWatch(Log& log, std::filesystem::path path);

  // The reading at start, logged as read_settings_file() says.
  RelaySettings load();

  // Looks at the file again after a wake for it. When its time or size changed and its text
  // differs from the text in force: the new settings, logged "settings file reloaded" with the same
  // account of its lines as at start. Otherwise nullopt, and what is in force stays: also for a
  // file that is gone, empty (an editor's save under way) or unreadable (logged).
  std::optional<RelaySettings> reload();

 private:
  // Logs `reading` and puts it in force.
  RelaySettings take(SettingsReading reading);

  Log& log_;
  std::filesystem::path path_;
  std::optional<FileStamp> stamp_;
  std::string text_;  // the text in force; empty for the defaults
};
