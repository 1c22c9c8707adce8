#pragma once
// Linux: the bus of a HID device as the kernel records it in sysfs.

#include <string_view>

#include "driver/hid_transport.hpp"

// The bus in the `HID_ID=BBBB:VVVVVVVV:PPPPPPPP` line of a HID device's uevent text (hexadecimal
// bus numbers of linux/input.h: 0003 USB, 0005 Bluetooth); Unknown without a readable line.
HidBus bus_in_uevent(std::string_view uevent);
