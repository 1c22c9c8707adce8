// Linux: the user's lock is flock on padrelay.lock in $XDG_RUNTIME_DIR (a private folder of the
// user's, emptied at logout), else /run/user/<uid>, else a file of the user's own in /tmp. The
// folder's is an open file description lock (F_OFD_SETLK) on one byte of padrelay.lock in the
// relay's folder: it conflicts with the fcntl locks by which Wine's server implements LockFileEx,
// and unlike a process's fcntl lock it is not dropped when some other descriptor of the same file
// is closed. The kernel drops both when the process ends, however it ends, so a crashed relay never
// leaves a stale lock.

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

// What the user lock's holder wrote: "<pid>\n<folder>\n"; it may be half written or empty for a
// moment.
std::string describe_holder(int fd) {
  char buffer[4096];
  const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
  const std::string text(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
  const std::size_t end = text.find('\n');
  const std::size_t folder_end = end == std::string::npos ? end : text.find('\n', end + 1);
  if (end == std::string::npos || end == 0 || folder_end == std::string::npos) return {};
  return "pid " + text.substr(0, end) + ", in " + text.substr(end + 1, folder_end - end - 1);
}

InstanceClaim unguarded(const std::filesystem::path& path, int error, const char* where = "") {
  return InstanceClaim{nullptr,
                       "cannot use the lock " + path.string() + " (" +
                           std::generic_category().message(error) +
                           "); not checking for another padrelay" + where,
                       false};
}

// The folder lock's text as its holder wrote it: one line, possibly half written for a moment.
std::string folder_holder(int fd) {
  char buffer[4096];
  const ssize_t count = ::pread(fd, buffer, sizeof buffer, 0);
  const std::string text(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
  const std::size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? std::string() : text.substr(0, end);
}

}  // namespace

InstanceClaim claim_user_instance(const std::filesystem::path& folder) {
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
    std::string message = already_running_text(describe_holder(fd));
    ::close(fd);
    return InstanceClaim{nullptr, std::move(message), true};
  }
  const std::string holder = std::to_string(::getpid()) + "\n" + folder.string() + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
  return InstanceClaim{std::make_unique<FileLock>(fd), {}, false};
}

InstanceClaim claim_folder_instance(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kFolderLockName;
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return unguarded(path, errno, " in this folder");
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return unguarded(path, EPERM, " in this folder");
  }
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = static_cast<off_t>(kFolderLockByte);
  byte.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &byte) != 0) {
    const int error = errno;
    if (error != EAGAIN && error != EACCES) {
      ::close(fd);
      return unguarded(path, error, " in this folder");
    }
    std::string message = already_running_text(folder_holder(fd));
    ::close(fd);
    return InstanceClaim{nullptr, std::move(message), true};
  }
  const std::string holder =
      "padrelay, pid " + std::to_string(::getpid()) + ", in " + folder.string() + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
  return InstanceClaim{std::make_unique<FileLock>(fd), {}, false};
}
