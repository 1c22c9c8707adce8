#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "driver/hid_system.hpp"
#include "driver/hid_system_linux.hpp"

namespace fs = std::filesystem;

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

namespace {

std::optional<int> pid_of(const std::string& name) {
  int pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A node the kernel removed (the pad unplugged, its link dropped) reads "/dev/hidrawN (deleted)" in
// the processes that still hold it: they held the pad, and most open it again when it comes back,
// so they are not said gone and named again at every replug.
bool holds(const fs::path& process, const std::string& node, const std::string& removed_node) {
  std::error_code error;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(fd->path(), unreadable);
    if (!unreadable && (target.native() == node || target.native() == removed_node)) return true;
  }
  return false;
}

std::string comm_of(const fs::path& process) {
  std::ifstream file(process / "comm");
  std::string name;
  std::getline(file, name);
  return name.empty() ? "unnamed process" : name;
}

}  // namespace

std::vector<PadHolder> processes_holding(const fs::path& proc, const std::string& node, int self) {
  const std::string removed_node = node + " (deleted)";
  std::vector<PadHolder> found;
  std::error_code error;
  for (fs::directory_iterator entry(proc, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<int> pid = pid_of(entry->path().filename().string());
    if (!pid || *pid == self) continue;
    if (holds(entry->path(), node, removed_node)) found.push_back({*pid, comm_of(entry->path())});
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<PadHolder> other_holders(const std::string& path) {
  return processes_holding("/proc", path, static_cast<int>(::getpid()));
}

bool held_exclusively(const std::string&) {
  return false;
}

std::string device_hiding_driver() {
  return {};
}
