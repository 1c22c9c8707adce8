#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform.hpp"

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

// POSIX files are never locked against other programs, and text mode is byte for byte. The open
// never blocks (a FIFO in the file's place would hold the game's frame until a peer came), and what
// it opened must be a regular file: the check is on the open descriptor, so the path cannot be
// swapped between check and use.
std::FILE* openShared(const char* path, FileAccess access) {
  const int descriptor = ::open(path, openFlags(access) | O_NONBLOCK | O_CLOEXEC, 0666);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  std::FILE* file = ::fdopen(descriptor, textMode(access));
  if (file == nullptr) ::close(descriptor);
  return file;
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace hapticfeed
