// The HID interfaces as Windows lists them, through SetupDi: one way for Windows and for Wine,
// whose HID stack lacks the device-interface functions of cfgmgr32 that hidapi's own enumeration
// needs. Opening and every report stay hidapi's.

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on
// MinGW's hidsdi.h declares hid.dll's functions without C linkage.
extern "C" {
#include <hidsdi.h>
}

#include <string>
#include <vector>

#include "driver/hid_listing.hpp"

namespace {

// The path as hidapi's hid_open_path takes it: UTF-8.
std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

// The device path of one interface of the set; empty when the system does not give it.
std::wstring interface_path(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& entry) {
  DWORD size = 0;
  SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return {};
  // DWORD elements: the detail structure starts with a DWORD and must be aligned as one.
  std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, nullptr)) return {};
  return detail->DevicePath;
}

// Vendor and product of the device at `path`. Opened with no access at all: enough for the
// attributes, allowed while another program holds the device, and no disturbance to it.
bool read_ids(const std::wstring& path, HIDD_ATTRIBUTES& attributes) {
  const HANDLE device = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  attributes = {};
  attributes.Size = sizeof attributes;
  const bool read = HidD_GetAttributes(device, &attributes) != FALSE;
  CloseHandle(device);
  return read;
}

}  // namespace

// Windows names the bus only in the parent device nodes (hidapi reads them through cfgmgr32), and
// Wine's bus driver names none there; so the bus stays Unknown on both and the pad tells its link
// once open. Nor is there a USB interface number: over USB the pad's one HID interface is listed.
std::vector<HidDeviceInfo> list_hid_interfaces(std::uint16_t vendor_id) {
  std::vector<HidDeviceInfo> found;
  GUID hid_class;
  HidD_GetHidGuid(&hid_class);
  const HDEVINFO set =
      SetupDiGetClassDevsW(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid_class, index, &entry);
       ++index) {
    const std::wstring path = interface_path(set, entry);
    HIDD_ATTRIBUTES attributes;
    if (path.empty() || !read_ids(path, attributes) || attributes.VendorID != vendor_id) continue;
    found.push_back(
        {utf8(path.c_str()), attributes.VendorID, attributes.ProductID, HidBus::Unknown, -1});
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}
