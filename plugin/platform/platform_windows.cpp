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

bool isFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint32_t processId() {
  return GetCurrentProcessId();
}

const char* relayProgramName() {
  return "padrelay.exe";
}

bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string startProgram(const std::string& folder, const std::string& name,
                         const std::vector<std::string>& arguments) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) return "the folder " + folder + " cannot be found";
  const std::filesystem::path program = absolute / name;
  std::wstring command = L"\"" + program.wstring() + L"\"";
  // The arguments are the relay's options: no quotes or backslashes of their own to escape.
  for (const std::string& argument : arguments) {
    const std::wstring wide = std::filesystem::path(argument).wstring();
    command += wide.find(L' ') == std::wstring::npos ? L" " + wide : L" \"" + wide + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // No console window: nothing may take the focus from a full-screen game.
  if (CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW, nullptr, absolute.wstring().c_str(), &startup,
                     &started) == FALSE) {
    return "Windows error " + std::to_string(GetLastError());
  }
  // Wine hands back no handles for a native program.
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  return {};
}

std::string holdFileOpen(const char* path, std::string_view text) {
  // Shared for all: the relay and the player may look at it; delete on close: the game's end
  // removes it.
  const HANDLE file = CreateFileA(
      path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "Windows error " + std::to_string(GetLastError());
  // Under Wine the game's own process holds the file's Unix descriptor only from its first read or
  // write; until then Wine's server alone holds it.
  DWORD written = 0;
  if (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) == FALSE) {
    const DWORD failure = GetLastError();
    CloseHandle(file);
    return "Windows error " + std::to_string(failure);
  }
  // The handle stays open for the process's life: the system closes it at the end.
  return {};
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace hapticfeed
