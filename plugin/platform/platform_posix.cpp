#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/platform.hpp"

namespace hapticfeed {

const char* textMode(FileAccess access) {
  switch (access) {
    case FileAccess::Read:
      return "r";
    case FileAccess::Truncate:
      return "w";
    case FileAccess::Append:
      return "a";
  }
  return "r";
}

namespace {

int openFlags(FileAccess access) {
  switch (access) {
    case FileAccess::Read:
      return O_RDONLY;
    case FileAccess::Truncate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case FileAccess::Append:
      return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

}  // namespace

namespace {

// POSIX files are never locked against other programs, and text mode is byte for byte. The open
// never blocks (a FIFO in the file's place would hold the game's frame until a peer came), and what
// it opened must be a regular file: the check is on the open descriptor, so the path cannot be
// swapped between check and use. -1 on failure.
int openRegular(const char* path, FileAccess access) {
  const int descriptor = ::open(path, openFlags(access) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

}  // namespace

std::FILE* openShared(const char* path, FileAccess access) {
  const int descriptor = openRegular(path, access);
  if (descriptor < 0) return nullptr;
  std::FILE* file = ::fdopen(descriptor, textMode(access));
  if (file == nullptr) ::close(descriptor);
  return file;
}

// Straight on the descriptor: a stream would add a mode query, a size query for its buffer and
// the buffer itself to every rewrite the game's frame pays for. The text goes in one write, so the
// file is empty only between the truncating open and that write.
bool rewriteShared(const char* path, std::string_view text) {
  const int descriptor = openRegular(path, FileAccess::Truncate);
  if (descriptor < 0) return false;
  bool wrote = true;
  for (std::size_t done = 0; wrote && done < text.size();) {
    const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    wrote = count > 0;
    if (wrote) done += static_cast<std::size_t>(count);
  }
  // A full disk or a failing network share can show only at the close.
  return ::close(descriptor) == 0 && wrote;
}

std::optional<FileStamp> fileStamp(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileStamp{
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
      static_cast<std::int64_t>(status.st_size)};
}

std::optional<std::chrono::milliseconds> fileAge(const char* path) {
  struct stat status {};
  if (::stat(path, &status) != 0) return std::nullopt;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::chrono::milliseconds((now.tv_sec - status.st_mtim.tv_sec) * 1000 +
                                   (now.tv_nsec - status.st_mtim.tv_nsec) / 1'000'000);
}

bool isFolder(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

std::uint32_t processId() {
  return static_cast<std::uint32_t>(::getpid());
}

const char* relayProgramName() {
  return "padrelay";
}

bool runsUnderWine() {
  return false;
}

std::string startProgram(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& arguments) {
  // A shell in between starts the program in the background and ends at once, so the program is
  // nobody's child in the game: it never lingers as a zombie when it ends before the game.
  std::vector<const char*> argv = {
      "sh",
      "-c",
      "cd \"$1\" || exit; program=$2; shift 2; exec \"./$program\" \"$@\" </dev/null >/dev/null "
      "2>&1 &",
      "sh",
      folder.c_str(),
      name.c_str()};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  pid_t shell = -1;
  const int error = ::posix_spawn(&shell, "/bin/sh", nullptr, nullptr,
                                  const_cast<char* const*>(argv.data()), environ);
  if (error != 0) return std::strerror(error);
  int ended = 0;
  while (::waitpid(shell, &ended, 0) < 0 && errno == EINTR) {
  }
  return {};
}

std::string holdFileOpen(const char* path, std::string_view text) {
  const int descriptor = openRegular(path, FileAccess::Truncate);
  if (descriptor < 0) return std::strerror(errno);
  if (::write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const int error = errno;
    ::close(descriptor);
    return std::strerror(error);
  }
  // The descriptor stays open for the process's life: the system closes it at the end.
  return {};
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace hapticfeed
