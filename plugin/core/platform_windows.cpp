#include <share.h>
#include <windows.h>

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

std::optional<FileStamp> fileStamp(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == FALSE) return std::nullopt;
  // 100 ns units since 1601.
  const auto modified = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
  const auto size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return FileStamp{modified, size};
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace hapticfeed
