#include <share.h>

#include "core/platform.hpp"

namespace hapticfeed {

const char* textMode(FileAccess access) {
  switch (access) {
    case FileAccess::Read:
      return "rt";
    case FileAccess::Truncate:
      return "wt";
    case FileAccess::Append:
      return "at";
  }
  return "rt";
}

// _SH_DENYNO: the relay may hold inputs.dat open for reading while it is rewritten.
std::FILE* openShared(const char* path, FileAccess access) {
  return _fsopen(path, textMode(access), _SH_DENYNO);
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace hapticfeed
