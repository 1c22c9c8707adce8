#pragma once
// What differs between platforms beside hidapi itself; one source file per platform, chosen by the
// build.

#include <string>

// Whether the system refuses this user the device node at `path` (after an open of it failed).
bool access_denied(const std::string& path);
