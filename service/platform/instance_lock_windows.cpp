// Windows: the user's lock is a named mutex in the session's namespace (one per logged-on user),
// and a small named shared memory beside it in which the holder leaves its process id and folder.
// The folder's is LockFileEx on one byte of padrelay.lock in the relay's folder (under Wine, an
// fcntl lock in Wine's server, which the native relay's lock meets). Windows drops all of them when
// the process ends, however it ends.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/instance_lock.hpp"

namespace {

constexpr wchar_t kMutexName[] = L"Local\\padrelay.instance";
constexpr wchar_t kInfoName[] = L"Local\\padrelay.instance.info";
constexpr DWORD kInfoSize = 4096;

class FileLock final : public InstanceLock {
 public:
  explicit FileLock(HANDLE file) : file_(file) {}
  ~FileLock() override { CloseHandle(file_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  HANDLE file_;
};

class MutexLock final : public InstanceLock {
 public:
  MutexLock(HANDLE mutex, HANDLE info) : mutex_(mutex), info_(info) {}
  ~MutexLock() override {
    if (info_ != nullptr) CloseHandle(info_);
    CloseHandle(mutex_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  HANDLE mutex_;
  HANDLE info_;
};

// The holder's "<pid>\n<folder>" from the shared memory, as " (pid ..., in ...)"; empty if unknown.
std::string describe_holder() {
  const HANDLE info = OpenFileMappingW(FILE_MAP_READ, FALSE, kInfoName);
  if (info == nullptr) return {};
  std::string text;
  if (const void* view = MapViewOfFile(info, FILE_MAP_READ, 0, 0, kInfoSize); view != nullptr) {
    const char* chars = static_cast<const char*>(view);
    text.assign(chars, strnlen(chars, kInfoSize));
    UnmapViewOfFile(view);
  }
  CloseHandle(info);
  const std::size_t end = text.find('\n');
  if (end == std::string::npos || end == 0) return {};
  return "pid " + text.substr(0, end) + ", in " + text.substr(end + 1);
}

HANDLE publish_holder(const std::filesystem::path& folder) {
  const HANDLE info =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kInfoSize, kInfoName);
  if (info == nullptr) return nullptr;
  if (void* view = MapViewOfFile(info, FILE_MAP_WRITE, 0, 0, kInfoSize); view != nullptr) {
    const std::string text = std::to_string(GetCurrentProcessId()) + "\n" + folder.string();
    std::memcpy(view, text.data(), std::min<std::size_t>(text.size(), kInfoSize - 1));
    UnmapViewOfFile(view);
  }
  return info;
}

}  // namespace

InstanceClaim claim_user_instance(const std::filesystem::path& folder) {
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (mutex == nullptr) {
    return InstanceClaim{nullptr,
                         "cannot create the one-relay mutex (Windows error " +
                             std::to_string(GetLastError()) +
                             "); not checking for another padrelay",
                         false};
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return InstanceClaim{nullptr, already_running_text(describe_holder()), true};
  }
  return InstanceClaim{std::make_unique<MutexLock>(mutex, publish_holder(folder)), {}, false};
}

InstanceClaim claim_folder_instance(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kFolderLockName;
  // Shared for all: the other relay opens it to read who holds it.
  const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return InstanceClaim{nullptr,
                         "cannot use the lock " + path.string() + " (Windows error " +
                             std::to_string(GetLastError()) +
                             "); not checking for another padrelay in this folder",
                         false};
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(kFolderLockByte);
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) ==
      FALSE) {
    if (const DWORD error = GetLastError(); error != ERROR_LOCK_VIOLATION) {
      CloseHandle(file);
      return InstanceClaim{nullptr,
                           "cannot lock " + path.string() + " (Windows error " +
                               std::to_string(error) +
                               "); not checking for another padrelay in this folder",
                           false};
    }
    char text[4096];
    DWORD count = 0;
    std::string holder;
    if (ReadFile(file, text, sizeof text, &count, nullptr) != FALSE) {
      holder.assign(text, count);
      holder = holder.substr(0, holder.find_first_of("\r\n"));
    }
    CloseHandle(file);
    return InstanceClaim{nullptr, already_running_text(holder), true};
  }
  const std::string holder = "padrelay.exe, pid " + std::to_string(GetCurrentProcessId()) +
                             ", in " + folder.string() + "\n";
  DWORD written = 0;
  SetEndOfFile(file);
  WriteFile(file, holder.data(), static_cast<DWORD>(holder.size()), &written, nullptr);
  return InstanceClaim{std::make_unique<FileLock>(file), {}, false};
}
