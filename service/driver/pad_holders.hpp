#pragma once
// What the system tells about other programs on a HID device; one source file per platform,
// chosen by the build. Each is asked only at the moments the driver looks (an open, a failed
// write, the pad's return): a look may cost a walk over every process.

#include <string>
#include <vector>

#include "driver/pad_sharing.hpp"

// Other processes that hold the device at `path` open (a path as hidapi gives it). Linux names them
// from /proc; Windows names none, as it tells who holds a device only to a walk over every handle
// of every process.
std::vector<PadHolder> other_holders(const std::string& path);

// Whether another program has the device at `path` to itself, so that this one cannot write to it.
// Linux's hidraw knows no exclusive open; on Windows a program that opened the device without
// sharing keeps every other from writing.
bool held_exclusively(const std::string& path);

// An installed driver that hides HID devices from the programs not on its list, by name; "" when
// none is installed (always on Linux).
std::string device_hiding_driver();
