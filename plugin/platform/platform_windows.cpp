#include <share.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/platform.hpp"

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
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == FALSE ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const auto join = [](DWORD high, DWORD low) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
  };
  return FileStamp{join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
                   join(data.nFileSizeHigh, data.nFileSizeLow)};
}

namespace {

std::int64_t fileTime(FILETIME time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

std::optional<std::chrono::milliseconds> fileAge(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == FALSE) return std::nullopt;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // FILETIME counts 100 ns.
  return std::chrono::milliseconds((fileTime(now) - fileTime(data.ftLastWriteTime)) / 10'000);
}

std::string startRelayProgram(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error || !std::filesystem::is_directory(absolute, error)) {
    return "the folder " + folder + " is missing";
  }
  const std::filesystem::path program = absolute / "padrelay.exe";
  if (!std::filesystem::is_regular_file(program, error)) {
    return folder + "\\padrelay.exe is missing";
  }
  std::wstring command =
      L"\"" + program.wstring() + L"\" --game-pid " + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No console window: nothing may take the focus from a full-screen game.
  if (CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW, nullptr, absolute.wstring().c_str(), &startup,
                     &started) == FALSE) {
    return "Windows error " + std::to_string(GetLastError());
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace hapticfeed
