#include <windows.h>

#include "pad_platform.hpp"
#include "trace.hpp"

namespace vds {

namespace {

std::wstring wide(const std::string& path) {
  if (path.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  return out;
}

std::uint64_t join(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

// Under Wine this is CLOCK_MONOTONIC_RAW, the clock the Linux build of the trace uses.
std::uint64_t monotonic_us() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<std::uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
  return ticks / frequency * 1'000'000U + ticks % frequency * 1'000'000U / frequency;
}

namespace sys {

bool AppendFile::open(const std::string& path) {
  close();
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file.
  const HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void AppendFile::append(std::string_view text) {
  if (handle_ == -1) return;
  const HANDLE file = reinterpret_cast<HANDLE>(handle_);
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    if (WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr) ==
            FALSE ||
        n == 0) {
      return;
    }
    done += n;
  }
}

void AppendFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[256];
  for (DWORD n = 0; text.size() < limit &&
                    ReadFile(file, buffer, sizeof buffer, &n, nullptr) != FALSE && n > 0;) {
    text.append(buffer, n);
  }
  CloseHandle(file);
  if (text.size() > limit) text.resize(limit);
  return text;
}

// One attribute query, no open: the pad looks at its plug file on every call, and the program
// under measurement should not pay for a handle each time. Without a file index, a replaced file
// shows by its new write time.
FileStamp file_stamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data) == FALSE) return {};
  return {true,
          0,
          0,
          join(data.nFileSizeHigh, data.nFileSizeLow),
          join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
          join(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime)};
}

long long process_id() {
  return static_cast<long long>(GetCurrentProcessId());
}

}  // namespace sys
}  // namespace vds
