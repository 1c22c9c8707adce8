#include "driver/pad_link.hpp"

#include <vector>

#include "driver/dualsense_reports.hpp"
#include "driver/hid_transport.hpp"

// Over USB only the pad's HID interface counts (interface 3, or none known where the system names
// no USB parent); on a bus the system does not name, the pad is asked once open.
std::optional<PadLink> link_of(const HidDeviceInfo& info) {
  switch (info.bus) {
    case HidBus::Usb:
      if (info.interface_number == dualsense::kUsbHidInterface || info.interface_number < 0) {
        return PadLink::Usb;
      }
      return std::nullopt;
    case HidBus::Bluetooth:
      return PadLink::Bluetooth;
    case HidBus::Unknown:
    case HidBus::Other:
      break;
  }
  return std::nullopt;
}

std::optional<PadLink> link_told_by_pad(HidDevice& device) {
  for (const dualsense::FeatureReport& feature : dualsense::kLinkTellingFeatureReports) {
    std::vector<std::uint8_t> buffer(feature.length);
    buffer[0] = feature.id;
    if (!device.read_feature(buffer)) continue;
    return dualsense::ends_in_bluetooth_crc(buffer) ? PadLink::Bluetooth : PadLink::Usb;
  }
  return std::nullopt;
}
