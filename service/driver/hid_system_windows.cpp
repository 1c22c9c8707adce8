#include <windows.h>

#include "driver/hid_system.hpp"

// Windows grants every user its HID devices; an open fails because another program holds the pad
// exclusively, which the caller's message already covers.
bool access_denied(const std::string&) {
  return false;
}

// hidapi's Windows backend looks up functions of the system's device manager at start; Wine 8 lacks
// some of them (Wine 10 has them).
std::string hidapi_start_advice() {
  return "This system lacks functions padrelay.exe needs to reach the controller, as Wine 8 and "
         "older do. On Linux, run the native padrelay beside the game instead; otherwise run "
         "padrelay.exe under a newer Wine (10 works)";
}

// hidapi's Windows backend takes the bus from the device's own container; there is nothing more to
// ask.
HidBus system_bus(const std::string&) {
  return HidBus::Unknown;
}

namespace {

std::wstring wide(const std::string& utf8) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

}  // namespace

std::vector<PadHolder> other_holders(const std::string&) {
  return {};
}

// hidapi falls back to a handle without read or write access when the device refuses a shared
// read-write open, so its open succeeds and every write fails. Asking for read-write access again
// tells why: a program that opened the device without sharing makes that a sharing violation.
bool held_exclusively(const std::string& path) {
  const HANDLE handle =
      CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(handle);
  return false;
}

// HidHide, the device-hiding filter driver players meet, installs as a service of that name; one
// whose start type is "disabled" hides nothing.
std::string device_hiding_driver() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\HidHide", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return {};
  }
  constexpr DWORD kServiceDisabled = 4;
  DWORD start = 0;
  DWORD size = sizeof start;
  DWORD type = 0;
  const LSTATUS read =
      RegQueryValueExW(key, L"Start", nullptr, &type, reinterpret_cast<BYTE*>(&start), &size);
  RegCloseKey(key);
  if (read == ERROR_SUCCESS && type == REG_DWORD && start == kServiceDisabled) return {};
  return "HidHide";
}
