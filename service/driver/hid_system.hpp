#pragma once
// What the driver asks of the system beside hidapi itself; one source file per system, chosen by
// the build (hid_system_linux.cpp, hid_system_windows.cpp). Each is asked only at the moments the
// driver names: an open or its failure, a failed write, the pad's return. A look at other programs
// may cost a walk over every process.

#include <string>
#include <vector>

#include "driver/hid_transport.hpp"

// Whether the system refuses this user the device node at `path` (after an open of it failed).
bool access_denied(const std::string& path);

// What a player can do when hidapi cannot start at all, in plain words.
std::string hidapi_start_advice();

// The bus the system itself reports for the HID device at `path` (a path as hidapi gives it), for
// where hidapi leaves the bus unknown; Unknown when the system does not say either.
HidBus system_bus(const std::string& path);

// Other processes that hold the device at `path` open. Linux names them from /proc; Windows names
// none, as it tells who holds a device only to a walk over every handle of every process.
std::vector<PadHolder> other_holders(const std::string& path);

// Whether another program has the device at `path` to itself, so that this one cannot write to it.
// Linux's hidraw knows no exclusive open; on Windows a program that opened the device without
// sharing keeps every other from writing.
bool held_exclusively(const std::string& path);

// An installed driver that hides HID devices from the programs not on its list, by name; "" when
// none is installed (always on Linux).
std::string device_hiding_driver();
