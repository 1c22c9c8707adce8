/*
 * Implements the clock, append-only file, small-file reader, file stamp and process id with POSIX
 * calls. AppendFile owns one descriptor, with -1 for none, from open until close or destruction;
 * the other functions hold nothing between calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "pad_platform.hpp"
#include "trace.hpp"

namespace vds {

// The raw clock: Wine's QueryPerformanceCounter counts it too, so a trace written by the Windows
// build under Wine compares with this process's clock.
std::uint64_t monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  // Widened before multiplying, so the product is made in 64 bits; the nanoseconds are cut down to
  // whole microseconds.
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000U +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000U;
}

namespace sys {

bool AppendFile::open(const std::string& path) {
  // Reopening would otherwise leak the descriptor already held.
  close();
  handle_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return handle_ >= 0;
}

void AppendFile::append(std::string_view text) {
  if (handle_ < 0) return;
  const int fd = static_cast<int>(handle_);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A short write goes on from `done`; a failed one drops the rest of the text, and the caller
    // is not told.
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void AppendFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Makes a second close, such as the destructor's, do nothing.
  handle_ = -1;
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[256];
  for (ssize_t n; text.size() < limit && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Reads come in blocks of up to 256 bytes and may overshoot: with a limit of 300, two full
  // blocks give 512 bytes, cut here to 300.
  if (text.size() > limit) text.resize(limit);
  return text;
}

FileStamp file_stamp(const std::string& path) {
  // The `struct` keyword is needed because stat also names the function.
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return {};
  const auto nanoseconds = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000U +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  // The values follow the order of FileStamp's members.
  return {true,
          static_cast<std::uint64_t>(now.st_dev),
          static_cast<std::uint64_t>(now.st_ino),
          static_cast<std::uint64_t>(now.st_size),
          nanoseconds(now.st_mtim),
          nanoseconds(now.st_ctim)};
}

long long process_id() {
  return static_cast<long long>(::getpid());
}

}  // namespace sys
}  // namespace vds
