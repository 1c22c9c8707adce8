// Linux: flock on padrelay.lock in $XDG_RUNTIME_DIR (a private folder of the user's, emptied at
// logout), else /run/user/<uid>, else a file of the user's own in /tmp. The kernel drops the lock
// when the process ends, however it ends, so a crashed relay never leaves a stale lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/instance_lock.hpp"

namespace {

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock() override { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

bool is_folder(const std::filesystem::path& path) {
  std::error_code ignored;
  return path.is_absolute() && std::filesystem::is_directory(path, ignored);
}

std::filesystem::path lock_path() {
  const std::string uid = std::to_string(::getuid());
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && is_folder(runtime)) {
    return std::filesystem::path(runtime) / "padrelay.lock";
  }
  if (const std::filesystem::path run = "/run/user/" + uid; is_folder(run)) {
    return run / "padrelay.lock";
  }
  return "/tmp/padrelay-" + uid + ".lock";
}

// What the holder wrote: "<pid>\n<folder>\n"; it may be half written or empty for a moment.
std::string describe_holder(int fd) {
  char buffer[4096];
  const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
  const std::string text(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
  const std::size_t end = text.find('\n');
  const std::size_t folder_end = end == std::string::npos ? end : text.find('\n', end + 1);
  if (end == std::string::npos || end == 0 || folder_end == std::string::npos) return {};
  return " (pid " + text.substr(0, end) + ", in " + text.substr(end + 1, folder_end - end - 1) +
         ")";
}

InstanceClaim unguarded(const std::filesystem::path& path, int error) {
  return InstanceClaim{nullptr,
                       "cannot use the lock " + path.string() + " (" +
                           std::generic_category().message(error) +
                           "); not checking for another padrelay",
                       false};
}

}  // namespace

InstanceClaim claim_instance(const std::filesystem::path& folder) {
  const std::filesystem::path path = lock_path();
  // O_NOFOLLOW and the owner check: in /tmp another user could have put something in its place.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return unguarded(path, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    ::close(fd);
    return unguarded(path, EPERM);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      ::close(fd);
      return unguarded(path, error);
    }
    std::string message =
        "another padrelay is already running" + describe_holder(fd) +
        "; only one can drive the pad, so this one stops. Stop the other one first.";
    ::close(fd);
    return InstanceClaim{nullptr, std::move(message), true};
  }
  const std::string holder = std::to_string(::getpid()) + "\n" + folder.string() + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
  return InstanceClaim{std::make_unique<FileLock>(fd), {}, false};
}
