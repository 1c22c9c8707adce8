#include "settings/settings_watch.hpp"

#include <utility>

#include "console/log.hpp"

SettingsWatch::SettingsWatch(Log& log, std::filesystem::path path)
    : log_(log), path_(std::move(path)) {}

RelaySettings SettingsWatch::take(const Settings& settings) {
  return {input_file_path(settings), trigger_strengths(log_, settings)};
}

RelaySettings SettingsWatch::load() {
  stamp_ = file_stamp(path_);
  return take(read_settings_file(log_, path_, &text_));
}

std::optional<RelaySettings> SettingsWatch::reload() {
  // Where the status file shares the folder, Windows wakes for the settings on every status write:
  // one look at the file's time and size, and a read only when they changed.
  // Something that is no regular file has no size; it is read, and refused, once.
  const std::optional<FileStamp> now = file_stamp(path_);
  if (!now || now == stamp_) return std::nullopt;
  FileRead read = read_settings_bytes(path_);
  // A read that races an editor's save can find part of it: the text counts once a second read
  // finds the same; until then the file's next wake (or the status file's) looks again.
  if (read.ok() && read_settings_bytes(path_) != read) return std::nullopt;
  stamp_ = now;
  if (!read.ok()) {
    log_.log("failed to read settings file. cannot read " + path_.string() + ": " +
             read.error().reason + "; keeping the settings in force");
    return std::nullopt;
  }
  if (read.value().empty() || read.value() == text_) return std::nullopt;
  text_ = std::move(read.value());
  log_.log("settings file reloaded");
  return take(read_settings_text(log_, text_));
}
