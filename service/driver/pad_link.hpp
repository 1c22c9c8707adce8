#pragma once
// Which link a DualSense's HID interface is on, from what the transport enumerated.

#include <optional>

#include "driver/dualsense_reports.hpp"
#include "driver/hid_transport.hpp"

// The link of a pad's HID interface as the system names it, or nothing for an interface that is not
// the pad's controller interface or whose bus the system does not name.
std::optional<dualsense::Link> link_of(const HidDeviceInfo& info);

// Where the system names no bus (Windows programs under Wine), the pad itself tells the link: over
// Bluetooth its calibration and firmware reports end in a CRC-32, over USB the same bytes are data
// (odds of a match by chance: 1 in 2^32). The first of them the pad answers decides; nothing when
// it answers neither, for the link is never guessed.
std::optional<dualsense::Link> link_told_by_pad(HidDevice& device);
