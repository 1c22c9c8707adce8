#pragma once
// What differs between platforms beside hidapi itself; one source file per platform, chosen by the
// build.

#include <string>

#include "driver/hid_transport.hpp"

// Whether the system refuses this user the device node at `path` (after an open of it failed).
bool access_denied(const std::string& path);

// What a player can do when hidapi cannot start at all, in plain words.
std::string hidapi_start_advice();

// The bus the system itself reports for the HID device at `path` (a path as hidapi gives it), for
// where hidapi leaves the bus unknown; Unknown when the system does not say either.
HidBus system_bus(const std::string& path);
