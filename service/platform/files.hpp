#pragma once
// Opening the service's files. Each one is opened without blocking and checked on the open handle,
// never by path first: a name swapped meanwhile for a pipe, a device or a folder is refused instead
// of hanging the relay. One implementation per platform (platform/files_linux.cpp,
// platform/files_windows.cpp), chosen by the build.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

struct FileRead {
  bool ok = false;
  std::string text;    // the file's bytes when `ok`
  std::string reason;  // why it could not be read when not `ok`, in plain words
};

// Reads the regular file at `path` whole, in binary so that every platform sees the same line ends.
// A file larger than `max_size` bytes is refused. The file is opened so that a writer may truncate
// and rewrite it meanwhile (no lock, no sharing denied) and released before returning.
FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size);

// Creates (truncates) the regular file at `path` for writing text with the platform's line ends;
// nullptr with `reason` set when it cannot, or when the name is not a regular file.
std::FILE* create_text_file(const std::filesystem::path& path, std::string& reason);

// Moves the file at `from` over `to`, replacing `to` in one step (POSIX rename; Windows MoveFileEx
// with replace): a reader finds the old file or the new one, never a mix. Empty when it worked,
// else why not, in plain words.
std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Sets the modification time of the existing file at `path` to now, leaving its content alone.
// Empty when it worked, else why not, in plain words.
std::string touch_file(const std::filesystem::path& path);

// What tells that a file changed without reading it: its modification time in the system's own
// finest unit (std::filesystem's time is whole seconds with MinGW: two saves of the same size in
// one second would look alike) and its size, 0 for what is no regular file.
struct FileStamp {
  std::int64_t modified = 0;
  std::uintmax_t size = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of whatever is at `path`; nullopt when there is nothing.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);
