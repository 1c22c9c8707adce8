#pragma once
// The parts of hid_system_linux.cpp that read what the kernel writes, taken apart so that tests can
// hand them text and folders of their own.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "driver/hid_transport.hpp"

// The bus in the `HID_ID=BBBB:VVVVVVVV:PPPPPPPP` line of a HID device's uevent text (hexadecimal
// bus numbers of linux/input.h: 0003 USB, 0005 Bluetooth); Unknown without a readable line.
HidBus bus_in_uevent(std::string_view uevent);

// Every process but `self` with an open file whose link under PROC/PID/fd reads `node` exactly, or
// `node` followed by " (deleted)" once the kernel removed the node, named by PROC/PID/comm, in the
// order of their pids. `proc` is "/proc" in the relay. Processes this user may not look into, and
// processes that end during the walk, are left out.
std::vector<PadHolder> processes_holding(const std::filesystem::path& proc, const std::string& node,
                                         int self);
