/*
 * Lists a vendor's HID interfaces through hidapi's enumeration, copying each entry into the
 * driver's own form and asking the system for the bus only where hidapi reports it unknown.
 */
#include <hidapi.h>

#include <string>
#include <utility>

#include "driver/hid_listing.hpp"
#include "driver/hid_system.hpp"

namespace {

HidBus bus_of(hid_bus_type bus) {
  switch (bus) {
    case HID_API_BUS_USB:
      return HidBus::Usb;
    case HID_API_BUS_BLUETOOTH:
      return HidBus::Bluetooth;
    case HID_API_BUS_UNKNOWN:
      return HidBus::Unknown;
    // A known bus of another kind is kept apart from Unknown, so it does not trigger the system
    // query.
    default:
      return HidBus::Other;
  }
}

}  // namespace

HidBus enumerated_bus(HidBus from_hidapi, const std::function<HidBus()>& ask_system) {
  return from_hidapi == HidBus::Unknown ? ask_system() : from_hidapi;
}

std::vector<HidDeviceInfo> list_hid_interfaces(std::uint16_t vendor_id) {
  std::vector<HidDeviceInfo> found;
  // Product id 0 matches every product; a null list gives an empty result.
  hid_device_info* list = hid_enumerate(vendor_id, 0);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    std::string path = info->path != nullptr ? info->path : "";
    // The bus is settled before `path` is moved from below.
    const HidBus bus = enumerated_bus(bus_of(info->bus_type), [&] { return system_bus(path); });
    found.push_back(
        {std::move(path), info->vendor_id, info->product_id, bus, info->interface_number});
  }
  hid_free_enumeration(list);
  return found;
}
