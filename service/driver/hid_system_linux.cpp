#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>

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

namespace {

// One hexadecimal field of HID_ID up to `separator` (or the end, for '\0'), taken off `text`.
std::optional<unsigned long> take_hex(std::string_view& text, char separator) {
  unsigned long value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc{} || stop == text.data()) return std::nullopt;
  const std::size_t used = static_cast<std::size_t>(stop - text.data());
  if (separator == '\0') {
    if (used != text.size()) return std::nullopt;
    text = {};
  } else {
    if (used == text.size() || text[used] != separator) return std::nullopt;
    text.remove_prefix(used + 1);
  }
  return value;
}

HidBus bus_of(unsigned long bus) {
  constexpr unsigned long kBusUsb = 0x03;        // BUS_USB
  constexpr unsigned long kBusBluetooth = 0x05;  // BUS_BLUETOOTH
  if (bus == kBusUsb) return HidBus::Usb;
  if (bus == kBusBluetooth) return HidBus::Bluetooth;
  return HidBus::Other;
}

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<HidId> hid_id_in_uevent(std::string_view uevent) {
  constexpr std::string_view kKey = "HID_ID=";
  while (!uevent.empty()) {
    const std::size_t end = uevent.find('\n');
    std::string_view id = uevent.substr(0, end);
    uevent = end == std::string_view::npos ? std::string_view{} : uevent.substr(end + 1);
    if (!id.starts_with(kKey)) continue;
    id.remove_prefix(kKey.size());
    const auto bus = take_hex(id, ':');
    const auto vendor = take_hex(id, ':');
    const auto product = take_hex(id, '\0');
    if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) return std::nullopt;
    return HidId{bus_of(*bus), static_cast<std::uint16_t>(*vendor),
                 static_cast<std::uint16_t>(*product)};
  }
  return std::nullopt;
}

HidBus bus_in_uevent(std::string_view uevent) {
  const std::optional<HidId> id = hid_id_in_uevent(uevent);
  return id ? id->bus : HidBus::Unknown;
}

std::vector<HidDeviceInfo> hidraw_interfaces(const fs::path& class_dir, const fs::path& dev_dir,
                                             std::uint16_t vendor_id) {
  constexpr std::string_view kPrefix = "hidraw";
  std::vector<std::pair<unsigned, std::string>> nodes;
  std::error_code error;
  for (fs::directory_iterator entry(class_dir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(kPrefix)) continue;
    unsigned number = 0;
    const char* digits = name.data() + kPrefix.size();
    const auto [stop, bad] = std::from_chars(digits, name.data() + name.size(), number);
    if (bad != std::errc{} || stop != name.data() + name.size()) continue;
    nodes.emplace_back(number, name);
  }
  std::sort(nodes.begin(), nodes.end());

  std::vector<HidDeviceInfo> found;
  for (const auto& [number, name] : nodes) {
    const fs::path device = class_dir / name / "device";
    const std::optional<std::string> uevent = read_text(device / "uevent");
    const std::optional<HidId> id = uevent ? hid_id_in_uevent(*uevent) : std::nullopt;
    if (!id || id->vendor_id != vendor_id) continue;
    // The kernel resolves ".." after the device link: the USB interface the HID device sits on.
    // A Bluetooth or uhid device has no such parent, and so no interface number.
    int interface_number = -1;
    if (id->bus == HidBus::Usb) {
      std::string_view text;
      const std::optional<std::string> file = read_text(device / ".." / "bInterfaceNumber");
      if (file) text = std::string_view(*file).substr(0, file->find('\n'));
      if (const auto value = take_hex(text, '\0'); value && *value <= 0xFF) {
        interface_number = static_cast<int>(*value);
      }
    }
    found.push_back(
        {(dev_dir / name).string(), id->vendor_id, id->product_id, id->bus, interface_number});
  }
  return found;
}

// hidapi's paths are the hidraw nodes (/dev/hidrawN); the kernel keeps the node's HID device
// under /sys/class/hidraw/hidrawN/device.
HidBus system_bus(const std::string& path) {
  const std::string node = std::filesystem::path(path).filename().string();
  if (!node.starts_with("hidraw")) return HidBus::Unknown;
  const std::optional<std::string> uevent =
      read_text("/sys/class/hidraw/" + node + "/device/uevent");
  return uevent ? bus_in_uevent(*uevent) : HidBus::Unknown;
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
