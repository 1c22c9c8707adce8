// Windows: a named mutex in the session's namespace (one per logged-on user), and a small named
// shared memory beside it in which the holder leaves its process id and folder. Windows drops both
// when the process ends, however it ends.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/instance_lock.hpp"

namespace {

constexpr wchar_t kMutexName[] = L"Local\\padrelay.instance";
constexpr wchar_t kInfoName[] = L"Local\\padrelay.instance.info";
constexpr DWORD kInfoSize = 4096;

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
  return " (pid " + text.substr(0, end) + ", in " + text.substr(end + 1) + ")";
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

InstanceClaim claim_instance(const std::filesystem::path& folder) {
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
    return InstanceClaim{nullptr,
                         "another padrelay is already running" + describe_holder() +
                             "; only one can drive the pad, so this one stops. Stop the other "
                             "one first.",
                         true};
  }
  return InstanceClaim{std::make_unique<MutexLock>(mutex, publish_holder(folder)), {}, false};
}
