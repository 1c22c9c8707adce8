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

bool rewriteShared(const char* path, std::string_view text) {
  std::FILE* file = openShared(path, FileAccess::Truncate);
  if (file == nullptr) return false;
  // The stream's buffer holds the whole text and hands it over at close: the file is empty only
  // between the truncating open and the close. A full disk shows at the close.
  const bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && wrote;
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace hapticfeed
