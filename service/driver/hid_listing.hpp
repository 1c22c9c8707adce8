#pragma once
// How the HID transport lists the attached devices; one source file per way, chosen by the build:
// hidapi's own enumeration (hid_listing_hidapi.cpp: the Debian build, and the Windows test build
// whose hidapi is the virtual pad), the kernel's hidraw class in sysfs (hid_listing_hidraw.cpp: the
// portable Linux relay) or the system's device interfaces (hid_listing_windows.cpp).

#include <cstdint>
#include <functional>
#include <vector>

#include "driver/hid_transport.hpp"

// Every HID interface of vendor `vendor_id` now attached, with its bus as far as the system names
// it (Unknown otherwise). Paths are as the transport opens them.
std::vector<HidDeviceInfo> list_hid_interfaces(std::uint16_t vendor_id);

// The bus of an interface hidapi enumerated: hidapi's own answer where it has one, otherwise the
// system's (`ask_system`, asked only then). hidapi on Linux leaves the bus unknown for a device
// without a USB parent in sysfs (a uhid device, for one).
HidBus enumerated_bus(HidBus from_hidapi, const std::function<HidBus()>& ask_system);
