// Which link the relay drives a pad over, from what hidapi enumerates and what the system reports:
// a USB pad must get USB reports and a Bluetooth pad Bluetooth ones, whatever hidapi leaves out.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/controller_driver.hpp"
#include "driver/hid_listing.hpp"
#include "driver/hid_system.hpp"
#include "driver/hid_system_linux.hpp"
#include "driver/pad_link.hpp"
#include "fake_hid.hpp"
#include "feature_reports.hpp"

namespace {

using Link = PadLink;

const char* name_of(HidBus bus) {
  switch (bus) {
    case HidBus::Unknown:
      return "unknown";
    case HidBus::Usb:
      return "USB";
    case HidBus::Bluetooth:
      return "Bluetooth";
    case HidBus::Other:
      return "other";
  }
  return "?";
}

TEST(PadLink, EveryBusInterfaceAndSystemAnswer) {
  struct Case {
    HidBus hidapi;
    int interface_number;
    HidBus system;
    std::optional<Link> link;
  };
  constexpr auto U = HidBus::Usb;
  constexpr auto B = HidBus::Bluetooth;
  constexpr auto N = HidBus::Unknown;
  constexpr auto O = HidBus::Other;
  constexpr std::optional<Link> kNone;
  // 3 is the pad's HID interface over USB, 0 one of its audio interfaces, -1 none known.
  const std::vector<Case> cases = {
      // hidapi knows the bus: the system is not asked, whatever it would say.
      {U, 3, N, Link::Usb},
      {U, 3, B, Link::Usb},
      {U, 3, U, Link::Usb},
      {U, 3, O, Link::Usb},
      {U, -1, N, Link::Usb},
      {U, -1, B, Link::Usb},
      {U, -1, U, Link::Usb},
      {U, -1, O, Link::Usb},
      {U, 0, N, kNone},
      {U, 0, B, kNone},
      {U, 0, U, kNone},
      {U, 0, O, kNone},
      {B, -1, N, Link::Bluetooth},
      {B, -1, U, Link::Bluetooth},
      {B, -1, B, Link::Bluetooth},
      {B, -1, O, Link::Bluetooth},
      {B, 3, N, Link::Bluetooth},
      {B, 3, U, Link::Bluetooth},
      {B, 0, B, Link::Bluetooth},
      {B, 0, O, Link::Bluetooth},
      {O, 3, U, kNone},
      {O, -1, B, kNone},
      {O, 0, N, kNone},
      {O, 3, O, kNone},
      // hidapi leaves the bus unknown (Linux, a device without a USB parent): the system's bus
      // decides, and a missing interface number never means Bluetooth.
      {N, -1, U, Link::Usb},
      {N, 3, U, Link::Usb},
      {N, 0, U, kNone},
      {N, -1, B, Link::Bluetooth},
      {N, 3, B, Link::Bluetooth},
      {N, 0, B, Link::Bluetooth},
      {N, -1, N, kNone},
      {N, 3, N, kNone},
      {N, 0, N, kNone},
      {N, -1, O, kNone},
      {N, 3, O, kNone},
      {N, 0, O, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("hidapi ") + name_of(c.hidapi) + ", interface " +
                 std::to_string(c.interface_number) + ", system " + name_of(c.system));
    bool asked = false;
    const HidBus bus = enumerated_bus(c.hidapi, [&] {
      asked = true;
      return c.system;
    });
    EXPECT_EQ(asked, c.hidapi == HidBus::Unknown);
    for (const std::uint16_t product :
         {dualsense::kProductDualSense, dualsense::kProductDualSenseEdge}) {
      const HidDeviceInfo info{"/dev/hidraw0", dualsense::kVendorId, product, bus,
                               c.interface_number};
      EXPECT_EQ(link_of(info), c.link) << "product " << product;
    }
  }
}

// Where the system names no bus, the pad is asked: its calibration report, or its firmware report
// when the calibration read fails, ends in a CRC over Bluetooth only. A bus the system names is
// believed whatever the pad would answer; a pad that answers neither report is left alone.
TEST(PadLink, PadTellsTheLinkWhereTheSystemNamesNoBus) {
  using namespace feature_reports;
  using Answers = std::map<std::uint8_t, std::vector<std::uint8_t>>;
  struct Answer {
    const char* name;
    Answers reports;
    std::optional<Link> told;  // the link these answers tell
  };
  const std::vector<Answer> answers = {
      {"Bluetooth reports",
       {{0x05, bluetooth_calibration()}, {0x20, bluetooth_firmware()}},
       Link::Bluetooth},
      {"USB reports", {{0x05, usb_calibration()}, {0x20, usb_firmware()}}, Link::Usb},
      {"Bluetooth firmware only", {{0x20, bluetooth_firmware()}}, Link::Bluetooth},
      {"USB firmware only", {{0x20, usb_firmware()}}, Link::Usb},
      // The calibration read decides: the firmware report is not asked for.
      {"USB calibration, Bluetooth firmware",
       {{0x05, usb_calibration()}, {0x20, bluetooth_firmware()}},
       Link::Usb},
      {"nothing", {{0x09, bluetooth_calibration()}}, std::nullopt},
  };
  struct Bus {
    HidBus bus;
    int interface_number;
  };
  const std::vector<Bus> buses = {
      {HidBus::Usb, 3}, {HidBus::Bluetooth, -1}, {HidBus::Unknown, -1}, {HidBus::Other, -1}};
  for (const Bus& bus : buses) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string("bus ") + name_of(bus.bus) + ", pad answers " + answer.name);
      auto clock = std::make_shared<ManualClock>();
      auto hid = std::make_shared<FakeHid>(clock);
      const std::string path = "/dev/pad";
      hid->plug({path, dualsense::kVendorId, dualsense::kProductDualSense, bus.bus,
                 bus.interface_number});
      hid->answer_features(path, answer.reports);
      std::optional<Link> expected;
      if (bus.bus == HidBus::Usb) expected = Link::Usb;
      if (bus.bus == HidBus::Bluetooth) expected = Link::Bluetooth;
      if (bus.bus == HidBus::Unknown) expected = answer.told;

      std::string error;
      try {
        ControllerDriver::open(hid->transport(), nullptr, *clock);
      } catch (const ControllerError& failure) {
        error = failure.what();
      }
      if (!expected) {
        EXPECT_EQ(hid->write_count(), 0U);
        EXPECT_NE(error, "");
        if (bus.bus == HidBus::Unknown) {
          EXPECT_NE(error.find("whether it is on USB or Bluetooth"), std::string::npos) << error;
        }
        continue;
      }
      EXPECT_EQ(error, "");
      ASSERT_GE(hid->write_count(), 1U);
      EXPECT_EQ(hid->writes().front().bytes.at(0), *expected == Link::Usb ? 0x02 : 0x31);
      // Only a pad on an unnamed bus is asked before it is readied; over Bluetooth the full-mode
      // reads follow.
      std::vector<std::string> features;
      for (const std::string& event : hid->events()) {
        if (event.starts_with("feature")) features.push_back(event);
      }
      std::vector<std::string> asked;
      if (bus.bus == HidBus::Unknown) {
        asked.push_back("feature 0x05 41");
        if (!answer.reports.contains(0x05)) asked.push_back("feature 0x20 64");
      }
      if (*expected == Link::Bluetooth) {
        asked.insert(asked.end(), {"feature 0x09 20", "feature 0x20 64", "feature 0x05 41"});
      }
      EXPECT_EQ(features, asked);
    }
  }
}

TEST(PadLink, BusFromTheKernelsHidId) {
  struct Case {
    const char* uevent;
    HidBus bus;
  };
  const std::vector<Case> cases = {
      {"DRIVER=playstation\nHID_ID=0003:0000054C:00000CE6\nHID_NAME=pad\n", HidBus::Usb},
      {"HID_ID=0005:0000054C:00000DF2\n", HidBus::Bluetooth},
      {"HID_NAME=x\nHID_ID=0005:0000054C:00000CE6", HidBus::Bluetooth},  // last line, no line end
      {"HID_ID=0018:0000054C:00000CE6\n", HidBus::Other},                // I2C
      {"HID_NAME=HID_ID=0003:0000054C:00000CE6\n", HidBus::Unknown},     // not at a line start
      {"HID_ID=\n", HidBus::Unknown},
      {"HID_ID=0003\n", HidBus::Unknown},
      {"HID_ID=zz03:0000054C:00000CE6\n", HidBus::Unknown},
      {"DRIVER=playstation\n", HidBus::Unknown},
      {"", HidBus::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uevent);
    EXPECT_EQ(bus_in_uevent(c.uevent), c.bus);
  }
}

// A path that names no hidraw node, or a node the kernel does not have, tells nothing.
TEST(PadLink, SystemBusOfUnknownNodes) {
  EXPECT_EQ(system_bus(""), HidBus::Unknown);
  EXPECT_EQ(system_bus("/dev/null"), HidBus::Unknown);
  EXPECT_EQ(system_bus("/dev/hidraw-none"), HidBus::Unknown);
}

}  // namespace
