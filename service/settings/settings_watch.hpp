#pragma once
// Settings.ini as padrelay follows it while it runs: read at start, read again whenever the wakeup
// says it changed, and taken when its text differs from the text in force. A file that cannot be
// read keeps what is in force.

#include <filesystem>
#include <optional>
#include <string>

#include "effects/triggers.hpp"
#include "platform/files.hpp"
#include "settings/settings.hpp"

class Log;

// What padrelay takes from the settings.
struct RelaySettings {
  std::string input_file_path;  // the status file, as input_file_path() gives it
  TriggerStrengths strengths;
};

class SettingsWatch {
 public:
  SettingsWatch(Log& log, std::filesystem::path path);

  // The reading at start, logged as read_settings_file logs it.
  RelaySettings load();

  // Looks at the file again after a wake for it. When its time or size changed and its text
  // differs from the text in force: the new settings, logged "settings file reloaded" with the same
  // account of its lines as at start. Otherwise nullopt, and what is in force stays: also for a
  // file that is gone, empty (an editor's save under way) or unreadable (logged).
  std::optional<RelaySettings> reload();

 private:
  RelaySettings take(const Settings& settings);

  Log& log_;
  std::filesystem::path path_;
  std::optional<FileStamp> stamp_;
  std::string text_;  // the text in force; empty for the defaults
};
