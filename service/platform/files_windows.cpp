// Windows: CreateFileW shares the file every way (the plug-in truncates and rewrites it meanwhile),
// and the open handle tells what was opened: only a disk file is read or written; a pipe, console
// or other device is refused before any read or write could block.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/files.hpp"

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

std::string error_text(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "it does not exist";
    case ERROR_ACCESS_DENIED:
      return "access is denied";
    case ERROR_SHARING_VIOLATION:
      return "another program holds it";
    default:
      return "Windows error " + std::to_string(error);
  }
}

FileRead refused(std::string reason) {
  return FileRead{false, {}, std::move(reason)};
}

// Why the open handle is not a regular file, or empty when it is one.
std::string not_regular(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return "it is not a regular file";
  if (GetFileInformationByHandle(handle, &info) == FALSE) return error_text(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  return {};
}

HANDLE open_shared(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.wstring().c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size) {
  const Handle file(open_shared(path, GENERIC_READ, OPEN_EXISTING));
  if (file.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Opening a folder as a file fails with "access denied".
    std::error_code ignored;
    if (error == ERROR_ACCESS_DENIED && std::filesystem::is_directory(path, ignored)) {
      return refused("it is a folder");
    }
    return refused(error_text(error));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (auto reason = not_regular(file.get(), info); !reason.empty()) {
    return refused(std::move(reason));
  }
  const std::string too_large = "it is larger than " + std::to_string(max_size) + " bytes";
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_size) return refused(too_large);

  FileRead read{true, {}, {}};
  char buffer[4096];
  for (;;) {
    DWORD count = 0;
    if (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) == FALSE) {
      return refused("reading it failed: " + error_text(GetLastError()));
    }
    if (count == 0) return read;
    read.text.append(buffer, count);
    if (read.text.size() > max_size) return refused(too_large);
  }
}

std::FILE* create_text_file(const std::filesystem::path& path, std::string& reason) {
  Handle file(open_shared(path, GENERIC_WRITE, CREATE_ALWAYS));
  if (file.get() == INVALID_HANDLE_VALUE) {
    reason = error_text(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  reason = not_regular(file.get(), info);
  if (!reason.empty()) return nullptr;
  // Text mode gives CR LF line ends.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), _O_WRONLY | _O_TEXT);
  if (fd < 0) {
    reason = "cannot attach a stream to it";
    return nullptr;
  }
  file.release();
  std::FILE* stream = _fdopen(fd, "w");
  if (stream == nullptr) {
    _close(fd);
    reason = "cannot attach a stream to it";
  }
  return stream;
}

std::string replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING) !=
      FALSE) {
    return {};
  }
  return error_text(GetLastError());
}

std::string touch_file(const std::filesystem::path& path) {
  const Handle file(CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return error_text(GetLastError());
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  if (SetFileTime(file.get(), nullptr, nullptr, &now) == FALSE) return error_text(GetLastError());
  return {};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data) == FALSE) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
  };
  // 100 ns units.
  const auto modified = static_cast<std::int64_t>(
      join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
  const bool regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return FileStamp{modified, regular ? join(data.nFileSizeHigh, data.nFileSizeLow) : 0};
}
