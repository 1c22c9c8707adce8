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

// POSIX files are never locked against other programs, and text mode is byte for byte.
std::FILE* openShared(const char* path, FileAccess access) {
  return std::fopen(path, textMode(access));
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace hapticfeed
