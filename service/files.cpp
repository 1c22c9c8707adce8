/*
 * Checks what the path names before opening it, then reads it block by block up to the size limit.
 * Each failure returns a reason and no text, even when part of the file was already read.
 */
#include "files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

FileRead refused(std::string reason) {
  return FileRead{false, {}, std::move(reason)};
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // Tested before `error`, because a missing file may set that too and would then get the system's
  // wording.
  if (status.type() == std::filesystem::file_type::not_found) return refused("it does not exist");
  if (error) return refused(error.message());
  if (status.type() == std::filesystem::file_type::directory) return refused("it is a folder");
  if (status.type() != std::filesystem::file_type::regular) {
    return refused("it is not a regular file");
  }

  // fopen shares the file for reading and writing on every platform.
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "rb"));
  if (!file) return refused(std::generic_category().message(errno));

  FileRead read{true, {}, {}};
  char buffer[4096];
  for (;;) {
    const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
    read.text.append(buffer, count);
    // Checked after each block, so a file that grows while being read cannot run far past the
    // limit; exactly `max_size` bytes still pass.
    if (read.text.size() > max_size) {
      return refused("it is larger than " + std::to_string(max_size) + " bytes");
    }
    if (count < sizeof buffer) break;
  }
  if (std::ferror(file.get()) != 0) return refused("reading it failed");
  return read;
}
