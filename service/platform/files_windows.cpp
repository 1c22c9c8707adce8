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

FileError failure(DWORD error) {
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return FileError{missing ? FileError::Kind::Missing : FileError::Kind::Other, error_text(error)};
}

// Why the open handle is not a regular file, or empty when it is one.
std::string not_regular(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return "it is not a regular file";
  if (GetFileInformationByHandle(handle, &info) == FALSE) return error_text(GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  return {};
}

// FILE_FLAG_BACKUP_SEMANTICS lets a folder at the name be opened too, so that the handle, not a
// second look at the path, tells that it is one.
HANDLE open_shared(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.wstring().c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size) {
  const Handle file(open_shared(path, GENERIC_READ, OPEN_EXISTING));
  if (file.get() == INVALID_HANDLE_VALUE) return failure(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (auto reason = not_regular(file.get(), info); !reason.empty()) {
    return FileError{{}, std::move(reason)};
  }
  const FileError too_large{{}, "it is larger than " + std::to_string(max_size) + " bytes"};
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_size) return too_large;

  std::string text;
  char buffer[4096];
  for (;;) {
    DWORD count = 0;
    if (ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr) == FALSE) {
      return FileError{{}, "reading it failed: " + error_text(GetLastError())};
    }
    if (count == 0) return text;
    text.append(buffer, count);
    if (text.size() > max_size) return too_large;
  }
}

FileResult<std::FILE*> create_text_file(const std::filesystem::path& path) {
  Handle file(open_shared(path, GENERIC_WRITE, CREATE_ALWAYS));
  if (file.get() == INVALID_HANDLE_VALUE) return failure(GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (auto reason = not_regular(file.get(), info); !reason.empty()) {
    return FileError{{}, std::move(reason)};
  }
  const FileError no_stream{{}, "cannot attach a stream to it"};
  // Text mode gives CR LF line ends.
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.get()), _O_WRONLY | _O_TEXT);
  if (fd < 0) return no_stream;
  file.release();
  std::FILE* stream = _fdopen(fd, "w");
  if (stream == nullptr) {
    _close(fd);
    return no_stream;
  }
  return stream;
}

FileResult<> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING) !=
      FALSE) {
    return {};
  }
  return failure(GetLastError());
}

FileResult<> touch_file(const std::filesystem::path& path) {
  // Without FILE_FLAG_BACKUP_SEMANTICS: a folder in the file's place fails here, and the caller's
  // whole write then says why.
  const Handle file(CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return failure(GetLastError());
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  if (SetFileTime(file.get(), nullptr, nullptr, &now) == FALSE) return failure(GetLastError());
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
