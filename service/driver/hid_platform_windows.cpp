#include "driver/hid_platform.hpp"

// Windows grants every user its HID devices; an open fails because another program holds the pad
// exclusively, which the caller's message already covers.
bool access_denied(const std::string&) {
  return false;
}

// hidapi's Windows backend takes the bus from the device's own container; there is nothing more to
// ask.
HidBus system_bus(const std::string&) {
  return HidBus::Unknown;
}
