#pragma once
// The parts of hid_system_linux.cpp that read what the kernel writes, taken apart so that tests can
// hand them text and folders of their own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/hid_transport.hpp"
#include "driver/pad_sharing.hpp"

// What the `HID_ID=BBBB:VVVVVVVV:PPPPPPPP` line of a HID device's uevent text says (hexadecimal;
// bus numbers of linux/input.h: 0003 USB, 0005 Bluetooth); nullopt without a readable line.
struct HidId {
  HidBus bus = HidBus::Unknown;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
};
std::optional<HidId> hid_id_in_uevent(std::string_view uevent);

// The bus of hid_id_in_uevent; Unknown without a readable line.
HidBus bus_in_uevent(std::string_view uevent);

// Every hidraw node listed in `class_dir` (laid out as /sys/class/hidraw: NODE/device is the HID
// device, NODE/device/uevent its HID_ID, NODE/device/../bInterfaceNumber the USB interface above it
// where there is one) of vendor `vendor_id`, in the order of the nodes' numbers, each with its
// path in `dev_dir`. The relay lists "/sys/class/hidraw" with "/dev". Nodes that vanish during the
// walk, or whose uevent has no readable HID_ID, are left out.
std::vector<HidDeviceInfo> hidraw_interfaces(const std::filesystem::path& class_dir,
                                             const std::filesystem::path& dev_dir,
                                             std::uint16_t vendor_id);

// Every process but `self` with an open file whose link under PROC/PID/fd reads `node` exactly, or
// `node` followed by " (deleted)" once the kernel removed the node, named by PROC/PID/comm, in the
// order of their pids. `proc` is "/proc" in the relay. Processes this user may not look into, and
// processes that end during the walk, are left out.
std::vector<PadHolder> processes_holding(const std::filesystem::path& proc, const std::string& node,
                                         int self);
