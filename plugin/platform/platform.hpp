#pragma once
// The plug-in's system seams: text file streams that deny other programs nothing, a file's stamp
// and age, starting the relay, and the local time, one source file per platform
// (platform_windows.cpp, platform_posix.cpp).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace hapticfeed {

enum class FileAccess {
  Read,      // existing file only
  Truncate,  // created when missing, emptied when present
  Append,    // created when missing, written after its last byte
};

// The fopen mode of a text stream for that access (Windows adds "t": text mode stores LF as CR LF).
const char* textMode(FileAccess access);

// Opens a text stream that others may read and write meanwhile (Windows: _SH_DENYNO). nullptr on
// failure, and on POSIX also for anything but a regular file (a FIFO, a device), opened without
// blocking and checked on the open descriptor.
std::FILE* openShared(const char* path, FileAccess access);

// Creates or truncates the file at `path` and writes `text` to it in text mode, sharing that denies
// others nothing, then closes it. True when the open, the write and the close all succeeded; the
// same checks on POSIX as openShared's.
bool rewriteShared(const char* path, std::string_view text);

// What tells one version of a file from the next without reading it: its modification time, in
// the file system's own units, and its size.
struct FileStamp {
  std::int64_t modified = 0;
  std::int64_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file at `path`, from one stat; nullopt when there is none.
std::optional<FileStamp> fileStamp(const char* path);

// How long ago the file at `path` was last modified, by the system's clock; nullopt when there is
// no such file.
std::optional<std::chrono::milliseconds> fileAge(const char* path);

// Starts padrelay from `folder` (padrelay.exe on Windows), in that folder, with no window and no
// console of its own, told to end with this process (--game-pid). It runs on by itself. Empty when
// it started, else why not, in plain words.
std::string startRelayProgram(const std::string& folder);

// The current time in whole seconds, broken down in local time (time zone and daylight saving).
std::tm localNow();

}  // namespace hapticfeed
