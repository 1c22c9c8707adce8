#include "settings/settings_watch.hpp"

#include "settings/settings_file.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

void SettingsWatch::starting(std::chrono::steady_clock::time_point now) {
  stamp_ = fileStamp(path_.c_str());
  lookedAt_ = now;
}

bool SettingsWatch::look(std::chrono::steady_clock::time_point now) {
  if (now - lookedAt_ < kInterval) return false;
  lookedAt_ = now;
  const std::optional<FileStamp> stamp = fileStamp(path_.c_str());
  // A file that went away keeps the settings in force; it is loaded when it comes back.
  if (!stamp || stamp == stamp_) return false;
  stamp_ = stamp;
  return reloadSettingsFile(path_, defaultSettings());
}

}  // namespace hapticfeed
