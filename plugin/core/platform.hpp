#pragma once
// The plug-in's system seams: text file streams that deny other programs nothing and the local
// time, one source file per platform (platform_windows.cpp, platform_posix.cpp); the clocks tests
// can replace (clock.cpp).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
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

// A file's modification time (in the platform's own units) and size, from one look at it: stat on
// POSIX, GetFileAttributesEx on Windows. nullopt when it cannot be looked at.
struct FileStamp {
  std::int64_t modified = 0;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> fileStamp(const char* path);

// The current time in whole seconds, broken down in local time (time zone and daylight saving).
std::tm localNow();

// The clock writeLog reads. Tests set their own; nullptr puts localNow back. Gives the previous
// one.
using LocalClock = std::tm (*)();
LocalClock setLocalClock(LocalClock clock);
std::tm currentLocalTime();

// The monotonic time the status file's heartbeat counts by. Tests set their own; nullptr puts the
// system's steady clock back. Gives the previous one.
using SteadyClock = std::chrono::steady_clock::time_point (*)();
SteadyClock setSteadyClock(SteadyClock clock);
std::chrono::steady_clock::time_point steadyNow();

}  // namespace hapticfeed
