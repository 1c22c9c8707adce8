// POSIX: open with O_NONBLOCK, so that a FIFO or a device at the name cannot block the open, then
// judge the file by fstat on the descriptor that was opened.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files.hpp"

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

FileError failure(int error, std::string reason) {
  return FileError{error == ENOENT ? FileError::Kind::Missing : FileError::Kind::Other,
                   std::move(reason)};
}

FileError failure(int error) {
  return failure(error, std::generic_category().message(error));
}

FileError read_failure(int error) {
  return failure(error, "reading it failed: " + std::generic_category().message(error));
}

// Why the file open at `fd` is not a regular file, or empty when it is one.
std::string not_regular(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return "it is a folder";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  return {};
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return errno == ENOENT ? failure(errno, "it does not exist") : failure(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failure(errno);
  if (auto reason = not_regular(info); !reason.empty()) return FileError{{}, std::move(reason)};
  const auto too_large = [max_size] {
    return FileError{{}, "it is larger than " + std::to_string(max_size) + " bytes"};
  };
  if (static_cast<std::uintmax_t>(info.st_size) > max_size) return too_large();

  // One read of a byte more than the size fstat gave: a shorter read of a regular file has met its
  // end, so the usual rewrite costs no second read that only finds the end. The size may change
  // while the writer works: a read that fills the space asked for goes on to the end, but never
  // past the bound.
  std::string text;
  std::size_t size = 0;
  std::size_t wanted = static_cast<std::size_t>(info.st_size) + 1;
  for (;;) {
    text.resize(size + wanted);
    const ssize_t count = ::read(file.get(), text.data() + size, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return read_failure(errno);
    size += static_cast<std::size_t>(count);
    if (size > max_size) return too_large();
    if (static_cast<std::size_t>(count) < wanted) {
      text.resize(size);
      return text;
    }
    wanted = 4096;
  }
}

FileResult<std::FILE*> create_text_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO for writing waits for a reader.
  Descriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (file.get() < 0) {
    // ENXIO: a FIFO that nobody reads, or a device that is not there.
    return errno == ENXIO ? FileError{{}, "it is not a regular file"} : failure(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return failure(errno);
  if (auto reason = not_regular(info); !reason.empty()) return FileError{{}, std::move(reason)};
  // Writes to a regular file never block; the flag only mattered for the open.
  ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(file.get(), "w");
  if (stream == nullptr) return failure(errno);
  file.release();
  return stream;
}

FileResult<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return failure(errno);
}

FileResult<> touch_file(const std::filesystem::path& path) {
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0) return {};
  return failure(errno);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
      S_ISREG(info.st_mode) ? static_cast<std::uintmax_t>(info.st_size) : 0};
}
