#pragma once
// What the virtual pad needs from the system: its clock, the trace file, the plug file and the
// process id. One source file per platform (pad_platform_posix.cpp, pad_platform_windows.cpp),
// chosen by the build.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vds::sys {

// A file opened for appending: each append lands whole at the end, even beside other writers.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Creates the file when it is missing; false when it cannot be opened.
  bool open(const std::string& path);
  void append(std::string_view text);
  void close();

 private:
  std::intptr_t handle_ = -1;
};

// The file's content, at most `limit` bytes of it; nullopt when it cannot be opened.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit);

// Identity and change marks of a file. Equal stamps: the file was neither replaced, written nor
// touched in between (as far as the file system's time resolution tells).
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;  // POSIX: device and inode; Windows: 0 (not known without an open)
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t written = 0;  // last write, in the system's own unit
  std::uint64_t changed = 0;  // POSIX: last status change; Windows: creation

  bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::string& path);

long long process_id();

}  // namespace vds::sys
