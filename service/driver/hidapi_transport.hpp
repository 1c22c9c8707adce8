#pragma once
// The production HID transport over hidapi (hidraw backend on Linux, hid.c on Windows).

#include <memory>

#include "driver/hid_transport.hpp"

// Initialises hidapi; throws std::runtime_error when that fails.
std::unique_ptr<HidTransport> make_hidapi_transport();
