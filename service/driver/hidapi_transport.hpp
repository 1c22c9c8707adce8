#pragma once
// The production HID transport over hidapi (hidraw backend on Linux, hid.c on Windows).

#include <functional>
#include <memory>

#include "driver/hid_transport.hpp"

// The bus of an interface hidapi enumerated: hidapi's own answer where it has one, otherwise the
// system's (`ask_system`, asked only then). hidapi on Linux leaves the bus unknown for a device
// without a USB parent in sysfs (a uhid device, for one).
HidBus enumerated_bus(HidBus from_hidapi, const std::function<HidBus()>& ask_system);

// Initialises hidapi; throws std::runtime_error when that fails.
std::unique_ptr<HidTransport> make_hidapi_transport();
