// The portable relay's listing: the kernel's hidraw class in sysfs, read directly.

#include "driver/hid_listing.hpp"
#include "driver/hid_system_linux.hpp"

std::vector<HidDeviceInfo> list_hid_interfaces(std::uint16_t vendor_id) {
  return hidraw_interfaces("/sys/class/hidraw", "/dev", vendor_id);
}
