#pragma once
// The plug-in's system seams: text file streams that deny other programs nothing, a file's stamp
// and age, telling Wine from Windows, starting a program, a file held open for the process's life,
// and the local time, one source file per platform
// (platform_windows.cpp, platform_posix.cpp).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// True for a folder at `path`.
bool isFolder(const char* path);

// This process's id, as the system's programs know it (under Wine, the Windows one).
std::uint32_t processId();

// The relay program built for this platform, in the game's DualSense folder: padrelay.exe on
// Windows, padrelay on POSIX.
const char* relayProgramName();

// True when this process runs under Wine or Proton: their ntdll exports wine_get_version, as no
// Windows' does. Never on POSIX.
bool runsUnderWine();

// Starts the program `name` of `folder`, in that folder, with `arguments`, with no window and no
// console of its own; it runs on by itself and is never waited for. Under Wine, `name` may be a
// native program: Wine runs it double-forked, stdin and stdout /dev/null. Empty when it started,
// else why not, in plain words.
std::string startProgram(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& arguments);

// Creates the file at `path`, writes `text` to it and keeps it open until this process ends,
// however it ends; Windows removes it then (delete on close, which Wine's server honours when it
// closes a killed process's handles). Empty when it holds the file, else why not.
std::string holdFileOpen(const char* path, std::string_view text);

// The current time in whole seconds, broken down in local time (time zone and daylight saving).
std::tm localNow();

}  // namespace hapticfeed
