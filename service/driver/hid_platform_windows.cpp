#include "driver/hid_platform.hpp"

// Windows grants every user its HID devices; an open fails because another program holds the pad
// exclusively, which the caller's message already covers.
bool access_denied(const std::string&) {
  return false;
}

// hidapi's Windows backend looks up functions of the system's device manager at start; Wine 8 lacks
// some of them (Wine 10 has them).
std::string hidapi_start_advice() {
  return "This system lacks functions padrelay.exe needs to reach the controller, as Wine 8 and "
         "older do. On Linux, run the native padrelay beside the game instead; otherwise run "
         "padrelay.exe under a newer Wine (10 works)";
}

// hidapi's Windows backend takes the bus from the device's own container; there is nothing more to
// ask.
HidBus system_bus(const std::string&) {
  return HidBus::Unknown;
}
