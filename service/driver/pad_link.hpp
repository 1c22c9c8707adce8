#pragma once
// Which link a DualSense's HID interface is on, from what the transport enumerated.

#include <optional>

#include "driver/dualsense_reports.hpp"
#include "driver/hid_transport.hpp"

// The link of a pad's HID interface, or nothing for an interface that is not the pad's controller
// interface or whose bus nobody could tell.
std::optional<dualsense::Link> link_of(const HidDeviceInfo& info);
