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
#include <utility>
#include <variant>

// Why a file call failed: the failure itself says it, so that no caller looks at the file system
// again afterwards to find out (the answer could have changed meanwhile).
struct FileError {
  enum class Kind : std::uint8_t {
    Other,
    // The file, or a folder on its path, does not exist (POSIX ENOENT, Windows "file not found"
    // and "path not found").
    Missing,
  };
  Kind kind = Kind::Other;
  std::string reason;  // in plain words
  friend bool operator==(const FileError&, const FileError&) = default;
};

// Every call below answers with a FileResult: its value when it worked, else why not.
template <typename T = std::monostate>
class [[nodiscard]] FileResult {
 public:
  FileResult() = default;
  // Implicit, so that a call returns its value or its error as it is.
  FileResult(T value) : outcome_(std::move(value)) {}
  FileResult(FileError error) : outcome_(std::move(error)) {}

  bool ok() const { return outcome_.index() == 0; }
  const T& value() const { return std::get<0>(outcome_); }
  T& value() { return std::get<0>(outcome_); }
  const FileError& error() const { return std::get<1>(outcome_); }
  friend bool operator==(const FileResult&, const FileResult&) = default;

 private:
  std::variant<T, FileError> outcome_;
};

using FileRead = FileResult<std::string>;

// Reads the regular file at `path` whole, in binary so that every platform sees the same line ends.
// A file larger than `max_size` bytes is refused. The file is opened so that a writer may truncate
// and rewrite it meanwhile (no lock, no sharing denied) and released before returning.
FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size);

// Creates (truncates) the regular file at `path` for writing text with the platform's line ends.
// Fails when the name is not a regular file.
FileResult<std::FILE*> create_text_file(const std::filesystem::path& path);

// Moves the file at `from` over `to`, replacing `to` in one step (POSIX rename; Windows MoveFileEx
// with replace): a reader finds the old file or the new one, never a mix.
FileResult<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes `text` to a new file at `temporary` and moves it over `path` (platform/files.cpp).
FileResult<> write_file_whole(const std::filesystem::path& path,
                              const std::filesystem::path& temporary, const std::string& text);

// Sets the modification time of the existing file at `path` to now, leaving its content alone.
FileResult<> touch_file(const std::filesystem::path& path);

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
