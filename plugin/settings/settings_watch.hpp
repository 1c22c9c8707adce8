#pragma once
// Follows DualSense/Settings.ini while the game runs: at most once a second, on a frame that has
// read the clock anyway, one look at the file's modification time and size; when either changed,
// the file is loaded again, and the next pass goes by it.

#include <chrono>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace hapticfeed {

class SettingsWatch {
 public:
  static constexpr std::chrono::milliseconds kInterval{1000};

  explicit SettingsWatch(std::string path) : path_(std::move(path)) {}

  // Notes the file as it is before the load at the script's start: a change from here on is
  // followed.
  void starting(std::chrono::steady_clock::time_point now);

  // Looks at the file when kInterval has gone by since the last look, and reloads it
  // (reloadSettingsFile) when its time or size changed. True when it reloaded.
  bool look(std::chrono::steady_clock::time_point now);

 private:
  std::string path_;
  std::optional<FileStamp> stamp_;
  std::chrono::steady_clock::time_point lookedAt_{};
};

}  // namespace hapticfeed
