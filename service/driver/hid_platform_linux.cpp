#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/hid_platform.hpp"
#include "driver/hid_sysfs.hpp"

// hidapi does not say why an open failed other than in text; the hidraw node's permissions do.
// Without the udev rule the nodes belong to root.
bool access_denied(const std::string& path) {
  return ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

// hidraw's hidapi starts with nothing but the library itself.
std::string hidapi_start_advice() {
  return "padrelay needs the hidapi library for hidraw (libhidapi-hidraw0): reinstall it";
}

HidBus bus_in_uevent(std::string_view uevent) {
  constexpr std::string_view kKey = "HID_ID=";
  constexpr unsigned kBusUsb = 0x03;        // BUS_USB
  constexpr unsigned kBusBluetooth = 0x05;  // BUS_BLUETOOTH
  while (!uevent.empty()) {
    const std::size_t end = uevent.find('\n');
    const std::string_view line = uevent.substr(0, end);
    uevent = end == std::string_view::npos ? std::string_view{} : uevent.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    const std::string_view id = line.substr(kKey.size());
    unsigned bus = 0;
    const auto [stop, error] = std::from_chars(id.data(), id.data() + id.size(), bus, 16);
    if (error != std::errc{} || stop == id.data() || stop == id.data() + id.size() ||
        *stop != ':') {
      return HidBus::Unknown;
    }
    if (bus == kBusUsb) return HidBus::Usb;
    if (bus == kBusBluetooth) return HidBus::Bluetooth;
    return HidBus::Other;
  }
  return HidBus::Unknown;
}

// hidapi's paths are the hidraw nodes (/dev/hidrawN); the kernel keeps the node's HID device
// under /sys/class/hidraw/hidrawN/device.
HidBus system_bus(const std::string& path) {
  const std::string node = std::filesystem::path(path).filename().string();
  if (!node.starts_with("hidraw")) return HidBus::Unknown;
  std::ifstream uevent("/sys/class/hidraw/" + node + "/device/uevent");
  if (!uevent) return HidBus::Unknown;
  std::ostringstream text;
  text << uevent.rdbuf();
  return bus_in_uevent(text.str());
}
