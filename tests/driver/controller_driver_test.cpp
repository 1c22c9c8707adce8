#include "driver/controller_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver_loop.hpp"
#include "driver_seam.hpp"
#include "fake_hid.hpp"
#include "seen_report.hpp"

namespace {

using namespace std::chrono_literals;

const HidDeviceInfo kUsbPad{"/dev/hidraw-usb", 0x054C, 0x0CE6, HidBus::Usb, 3};
const HidDeviceInfo kBluetoothPad{"/dev/hidraw-bt", 0x054C, 0x0CE6, HidBus::Bluetooth, -1};

const std::string kLost = "DualSense disconnected, waiting for it to come back...";
const std::string kBack = "DualSense reconnected";

bool bluetooth_crc_ok(const std::vector<std::uint8_t>& report) {
  std::vector<std::uint8_t> covered{0xA2};
  covered.insert(covered.end(), report.begin(), report.begin() + 74);
  const std::uint32_t crc = reference_crc(covered);
  return report[74] == (crc & 0xFF) && report[75] == ((crc >> 8) & 0xFF) &&
         report[76] == ((crc >> 16) & 0xFF) && report[77] == (crc >> 24);
}

class LogSink {
 public:
  ControllerDriver::Log callback() {
    return [this](const std::string& line) { lines_.push_back(line); };
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

PadState colour(int red, int green, int blue) {
  PadState state;
  state.light_bar = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                     static_cast<std::uint8_t>(blue), true};
  return state;
}

PadState right_effect(TriggerEffect effect) {
  PadState state;
  state.right.effect = effect;
  return state;
}

class ControllerDriverTest : public ::testing::Test {
 protected:
  // A fresh world for each case of a table.
  void reset() {
    clock_ = std::make_shared<ManualClock>();
    hid_ = std::make_shared<FakeHid>(clock_);
  }
  std::unique_ptr<ControllerDriver> open_driver() {
    return ControllerDriver::open(hid_->transport(), log_.callback(), *clock_);
  }
  // Opens and lets the settle time pass, so that the first state report is out.
  std::unique_ptr<ControllerDriver> open_settled() {
    auto driver = open_driver();
    run_for(*driver, dualsense::kSetupSettleTime);
    EXPECT_EQ(hid_->write_count(), 2U);
    return driver;
  }
  void run_for(ControllerDriver& driver, std::chrono::nanoseconds span) {
    run_driver_for(driver, *clock_, span);
  }
  Seen last_written() const { return Seen(hid_->writes().back()); }
  std::string open_error() {
    try {
      open_driver();
    } catch (const ControllerError& error) {
      return error.what();
    }
    return "opened";
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<FakeHid> hid_ = std::make_shared<FakeHid>(clock_);
  LogSink log_;
};

TEST_F(ControllerDriverTest, ReferenceCrcMatchesZlib) {
  std::vector<std::uint8_t> covered(75, 0);
  covered[0] = 0xA2;
  covered[1] = 0x31;
  covered[3] = 0x10;
  EXPECT_EQ(reference_crc(covered), 0x231501B5U);  // bytes b5 01 15 23
}

// Over either link: (Bluetooth only) the feature reads that switch the pad to full mode and a look
// at the pad's clock (a drain, then a wait for a full report where the queue held none), then the
// light-bar setup, and the first effects only after the settle time.
TEST_F(ControllerDriverTest, OpenSequencePerLink) {
  struct Case {
    HidDeviceInfo pad;
    std::vector<std::string> before_first_write;
  };
  const std::vector<Case> cases = {
      {kUsbPad, {"enumerate", "open /dev/hidraw-usb"}},
      {kBluetoothPad,
       {"enumerate", "open /dev/hidraw-bt", "feature 0x09 20", "feature 0x20 64", "feature 0x05 41",
        "read", "read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad.path);
    reset();
    hid_->plug(c.pad);
    auto driver = open_driver();

    std::vector<std::string> expected = c.before_first_write;
    expected.push_back("write " + c.pad.path);
    expected.push_back("holders " + c.pad.path);
    EXPECT_EQ(hid_->events(), expected);
    const Seen setup(hid_->writes().at(0));
    EXPECT_EQ(setup.flag0(), 0);
    EXPECT_EQ(setup.flag1(), 0);
    EXPECT_EQ(setup.flag2(), 0x02);
    EXPECT_EQ(setup.at(42), 0x02);

    driver->set_state(right_effect(TriggerEffect::Rigid), clock_->now());
    EXPECT_EQ(driver->due_at(), clock_->now() + 10ms);
    run_for(*driver, 9ms);
    EXPECT_EQ(hid_->write_count(), 1U);
    run_for(*driver, 1ms);
    ASSERT_EQ(hid_->write_count(), 2U);
    const auto& writes = hid_->writes();
    EXPECT_EQ(writes[1].at - writes[0].at, 10ms);
    const Seen first(writes[1]);
    EXPECT_EQ(first.flag0(), 0x0C);
    EXPECT_EQ(first.flag1(), 0) << "the pad keeps its own colour until one is set";
    EXPECT_EQ(first.right_mode(), 0x01);
    EXPECT_EQ(first.left_mode(), 0x05);
    if (c.pad.bus == HidBus::Bluetooth) {
      EXPECT_EQ(writes[0].bytes[1], 0x00);
      EXPECT_EQ(writes[1].bytes[1], 0x10);
      EXPECT_TRUE(bluetooth_crc_ok(writes[0].bytes));
      EXPECT_TRUE(bluetooth_crc_ok(writes[1].bytes));
    }
  }
}

TEST_F(ControllerDriverTest, PicksAPadAndItsLink) {
  struct Case {
    std::string name;
    std::vector<HidDeviceInfo> attached;
    std::string refused;  // a path that will not open
    std::string opened;
    std::size_t report_length;
  };
  const HidDeviceInfo edge_bt{"/dev/edge-bt", 0x054C, 0x0DF2, HidBus::Bluetooth, -1};
  const HidDeviceInfo usb_audio{"/dev/usb-audio", 0x054C, 0x0CE6, HidBus::Usb, 0};
  const HidDeviceInfo other_pad{"/dev/ds4", 0x054C, 0x09CC, HidBus::Usb, 3};
  const std::vector<Case> cases = {
      {"USB before Bluetooth", {kBluetoothPad, kUsbPad}, "", kUsbPad.path, 48},
      {"DualSense Edge", {edge_bt}, "", edge_bt.path, 78},
      {"not the audio interface",
       {usb_audio, other_pad, kBluetoothPad},
       "",
       kBluetoothPad.path,
       78},
      {"next pad when one will not open",
       {kUsbPad, kBluetoothPad},
       kUsbPad.path,
       kBluetoothPad.path,
       78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hid_ = std::make_shared<FakeHid>(clock_);
    for (const auto& info : c.attached) hid_->plug(info);
    if (!c.refused.empty()) hid_->refuse_open(c.refused, {HidOpenFailure::Reason::Failed, "busy"});
    auto driver = open_driver();
    const auto& writes = hid_->writes();
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0].path, c.opened);
    EXPECT_EQ(writes[0].bytes.size(), c.report_length);
  }
}

// What the system tells about other programs reaches the account of a failed open: a program that
// has the pad to itself (Windows) and a device-hiding driver.
TEST_F(ControllerDriverTest, OpenFailuresSayWhy) {
  struct Case {
    std::string name;
    std::vector<HidDeviceInfo> attached;
    std::optional<HidOpenFailure> refusal;
    bool writes_fail;
    bool held_exclusively;
    std::string hiding_driver;
    std::vector<std::string> said;
  };
  const HidDeviceInfo other_vendor{"/dev/other", 0x045E, 0x0CE6, HidBus::Usb, 3};
  const HidOpenFailure busy{HidOpenFailure::Reason::Failed, "Access is denied."};
  const std::vector<Case> cases = {
      {"nothing attached", {}, std::nullopt, false, false, "", {"No DualSense found"}},
      {"only other devices",
       {other_vendor},
       std::nullopt,
       false,
       false,
       "",
       {"No DualSense found"}},
      {"hidden", {}, std::nullopt, false, false, "HidHide", {"No DualSense found", "; HidHide"}},
      {"no access on Linux",
       {kUsbPad},
       HidOpenFailure{HidOpenFailure::Reason::AccessDenied, "Permission denied"},
       false,
       false,
       "",
       {"no access to its hidraw device /dev/hidraw-usb",
        "install the udev rule 70-dualsense.rules"}},
      {"held by another program",
       {kUsbPad},
       busy,
       false,
       false,
       "HidHide",
       {"another program may hold it", "Access is denied.", "; HidHide"}},
      {"refused for sharing",
       {kUsbPad},
       busy,
       false,
       true,
       "",
       {"another program has it to itself"}},
      {"first report refused",
       {kBluetoothPad},
       std::nullopt,
       true,
       false,
       "",
       {"opened over Bluetooth but did not take the first report"}},
      {"opened without write access",
       {kBluetoothPad},
       std::nullopt,
       true,
       true,
       "",
       {"opened over Bluetooth but another program has it to itself"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hid_ = std::make_shared<FakeHid>(clock_);
    for (const auto& info : c.attached) {
      hid_->plug(info);
      if (c.refusal) hid_->refuse_open(info.path, *c.refusal);
      if (c.held_exclusively) hid_->hold_exclusively(info.path);
    }
    hid_->fail_writes(c.writes_fail);
    hid_->install_hiding_driver(c.hiding_driver);
    const std::string error = open_error();
    for (const auto& part : c.said) EXPECT_NE(error.find(part), std::string::npos) << error;
    // A pad that was opened is closed again.
    EXPECT_EQ(hid_->count("open " + kBluetoothPad.path),
              hid_->count("close " + kBluetoothPad.path));
  }
}

// The relay sets the same values on every pass; only a real change may reach the pad, and a driver
// with nothing to send asks to run only for its liveness check.
TEST_F(ControllerDriverTest, RepeatedValuesSendNothing) {
  hid_->plug(kUsbPad);
  auto driver = open_settled();
  driver->set_state(PadState{}, clock_->now());
  EXPECT_EQ(driver->due_at(), hid_->writes().back().at + ControllerDriver::kLivenessInterval);
  run_for(*driver, ControllerDriver::kLivenessInterval);
  EXPECT_EQ(hid_->count("read"), 1);
  EXPECT_EQ(hid_->write_count(), 2U);

  driver->set_state(colour(1, 2, 3), clock_->now());
  EXPECT_EQ(hid_->write_count(), 3U);
  clock_->advance(dualsense::kUsbReportInterval);
  driver->set_state(colour(1, 2, 3), clock_->now());
  run_for(*driver, ControllerDriver::kLivenessInterval);
  EXPECT_EQ(hid_->count("read"), 2);
  EXPECT_EQ(hid_->write_count(), 3U);

  // Never fighting another program for the pad: a minute of the relay's safety passes, each setting
  // the same state again, sends nothing. Re-sending to win the pad back would make the flicker
  // between two such programs permanent.
  for (int pass = 0; pass < 60; ++pass) {
    driver->set_state(colour(1, 2, 3), clock_->now());
    run_for(*driver, 1s);
  }
  EXPECT_EQ(hid_->write_count(), 3U);
}

// A change whose report slot is free goes out as it is handed over, with no second run; one that
// comes sooner waits for the slot, and then the latest state goes out rather than a queue of stale
// ones.
TEST_F(ControllerDriverTest, AStateGoesOutAtOnceWhenTheSlotIsFreeAndTheLatestOtherwise) {
  struct Case {
    HidDeviceInfo pad;
    std::chrono::milliseconds interval;  // the pad's limits, written out rather than the driver's
  };
  for (const Case& c : {Case{kUsbPad, 4ms}, Case{kBluetoothPad, 10ms}}) {
    SCOPED_TRACE(c.pad.path);
    reset();
    hid_->plug(c.pad);
    auto driver = open_settled();
    const auto settled_at = clock_->now();

    clock_->advance(c.interval);
    driver->set_state(colour(1, 0, 0), clock_->now());
    ASSERT_EQ(hid_->write_count(), 3U) << "sent in the pass that handed it over";
    EXPECT_EQ(hid_->writes().back().at, settled_at + c.interval);
    EXPECT_EQ(driver->report_slot(), clock_->now() + c.interval);

    clock_->advance(c.interval - 1ms);
    for (int red = 2; red <= 4; ++red) driver->set_state(colour(red, 0, 0), clock_->now());
    EXPECT_EQ(hid_->write_count(), 3U) << "one slot, not yet free";
    EXPECT_EQ(driver->due_at(), driver->report_slot());
    run_for(*driver, 1ms);
    ASSERT_EQ(hid_->write_count(), 4U);
    EXPECT_EQ(last_written().colour()[0], 4);

    // A change every 3 ms for 120 ms: reports keep their distance and the last carries the last.
    constexpr int kChanges = 40;
    for (int red = 5; red < 5 + kChanges; ++red) {
      driver->set_state(colour(red, 0, 0), clock_->now());
      run_for(*driver, 3ms);
    }
    run_for(*driver, c.interval);
    EXPECT_EQ(last_written().colour()[0], 4 + kChanges);
    const auto& writes = hid_->writes();
    for (std::size_t i = 2; i < writes.size(); ++i) {
      EXPECT_GE(writes[i].at - writes[i - 1].at, c.interval) << "report " << i;
    }
    EXPECT_LE(writes.size() - 4, static_cast<std::size_t>(120 / c.interval.count() + 2));
  }
}

// A pass's whole state, both triggers and the colour, reaches the pad in one report.
TEST_F(ControllerDriverTest, AStateReachesThePadWholeInOneReport) {
  hid_->plug(kUsbPad);
  auto driver = open_settled();
  clock_->advance(10ms);
  PadState state = colour(55, 55, 0);
  state.right.effect = TriggerEffect::Rigid;
  state.right.forces[1] = 190;
  state.left.effect = TriggerEffect::RigidAB;
  state.left.forces[0] = 255;
  driver->set_state(state, clock_->now());
  ASSERT_EQ(hid_->write_count(), 3U);
  const Seen pass(hid_->writes()[2]);
  EXPECT_EQ(pass.right_mode(), 0x01);
  EXPECT_EQ(pass.right(1), 190);
  EXPECT_EQ(pass.left_mode(), 0x25);
  EXPECT_EQ(pass.left(0), 255);
  EXPECT_EQ(pass.colour(), (std::array<std::uint8_t, 3>{55, 55, 0}));
  EXPECT_EQ(TestSeam<ControllerDriver>::wanted_state(*driver), state);
  run_for(*driver, ControllerDriver::kLivenessInterval);
  EXPECT_EQ(hid_->count("read"), 1);
  EXPECT_EQ(hid_->write_count(), 3U);
}

// By parts, over either link: a report carries what changed since the last one and nothing else, so
// that an unchanged trigger effect is never sent again (that can restart it). The pad, which keeps
// what a report leaves out, ends up with the whole state.
TEST_F(ControllerDriverTest, EachReportCarriesWhatChanged) {
  PadState start = colour(10, 20, 30);
  start.right.effect = TriggerEffect::Rigid;
  start.right.forces[1] = 190;
  start.left.effect = TriggerEffect::Pulse;
  start.left.forces[0] = 40;
  struct Case {
    std::string name;
    std::function<void(PadState&)> change;
    std::uint8_t flag0;
    std::uint8_t flag1;
  };
  const std::vector<Case> cases = {
      {"a colour step", [](PadState& s) { s.light_bar.color.green = 21; }, 0x00, 0x04},
      {"a force of the right trigger", [](PadState& s) { s.right.forces[1] = 200; }, 0x04, 0x00},
      {"the left trigger's effect", [](PadState& s) { s.left.effect = TriggerEffect::PulseA; },
       0x08, 0x00},
      {"both triggers off",
       [](PadState& s) {
         s.right = {};
         s.left = {};
       },
       0x0C, 0x00},
      {"the right trigger and the colour",
       [](PadState& s) {
         s.right.effect = TriggerEffect::RigidAB;
         s.light_bar.color.red = 0;
       },
       0x04, 0x04},
  };
  for (const HidDeviceInfo& pad : {kUsbPad, kBluetoothPad}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(pad.path + ": " + c.name);
      reset();
      hid_->plug(pad);
      PadModel model;
      model.clock_at_zero = 20'000'000;  // past the connection animation
      hid_->model_pad(pad.path, model);
      auto driver = open_settled();
      driver->set_state(start, clock_->now());
      run_for(*driver, 20ms);
      const std::size_t before = hid_->write_count();
      PadState changed = start;
      c.change(changed);
      driver->set_state(changed, clock_->now());
      run_for(*driver, 20ms);
      ASSERT_EQ(hid_->write_count(), before + 1);
      const Seen report = last_written();
      EXPECT_EQ(report.flag0(), c.flag0);
      EXPECT_EQ(report.flag1(), c.flag1);
      EXPECT_EQ(report.flag2(), 0);
      // What is left out is left 0, whatever the state holds.
      if ((c.flag0 & 0x04) == 0) {
        EXPECT_EQ(report.right_mode(), 0);
      }
      if ((c.flag0 & 0x08) == 0) {
        EXPECT_EQ(report.left_mode(), 0);
      }
      if (c.flag1 == 0) {
        EXPECT_EQ(report.colour(), (std::array<std::uint8_t, 3>{}));
      }
      const PadModel& shown = hid_->model(pad.path);
      EXPECT_EQ(shown.right_mode, dualsense::effect_mode(changed.right.effect));
      EXPECT_EQ(shown.left_mode, dualsense::effect_mode(changed.left.effect));
      EXPECT_EQ(shown.colour, (std::array<std::uint8_t, 3>{changed.light_bar.color.red,
                                                           changed.light_bar.color.green,
                                                           changed.light_bar.color.blue}));
    }
  }
}

// Unplugged (noticed by the liveness check while idle), back over the other link, then lost again
// (noticed by a failed write): each loss and return is logged once and the whole state comes back.
TEST_F(ControllerDriverTest, ReconnectsAndRestoresTheWholeState) {
  hid_->plug(kUsbPad);
  auto driver = open_settled();
  PadState state = colour(200, 55, 0);
  state.right.effect = TriggerEffect::Pulse;
  state.right.forces[0] = 10;
  state.right.forces[2] = 90;
  state.left.effect = TriggerEffect::Rigid;
  state.left.forces[1] = 120;
  run_for(*driver, dualsense::kUsbReportInterval);
  driver->set_state(state, clock_->now());
  ASSERT_EQ(hid_->write_count(), 3U);

  hid_->unplug_all();
  run_for(*driver, ControllerDriver::kLivenessInterval);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{kLost});
  EXPECT_EQ(hid_->count("close " + kUsbPad.path), 1);
  EXPECT_EQ(driver->due_at(), clock_->now() + ControllerDriver::kReconnectInterval);

  // States are taken while the pad is away.
  state.right.forces[1] = 200;
  driver->set_state(state, clock_->now());
  const int enumerations = hid_->count("enumerate");
  run_for(*driver, ControllerDriver::kReconnectInterval);
  EXPECT_EQ(hid_->count("enumerate"), enumerations + 1);

  hid_->plug(kBluetoothPad);
  run_for(*driver, ControllerDriver::kReconnectInterval);
  ASSERT_EQ(hid_->write_count(), 4U);
  EXPECT_EQ(Seen(hid_->writes()[3]).flag2(), 0x02) << "the setup report comes first again";
  EXPECT_EQ(hid_->count("feature 0x09 20"), 1);
  run_for(*driver, dualsense::kSetupSettleTime);
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{kLost, kBack}));

  const auto& writes = hid_->writes();
  ASSERT_EQ(writes.size(), 5U);
  const Seen restored(writes[4]);
  EXPECT_EQ(writes[4].path, kBluetoothPad.path);
  EXPECT_TRUE(bluetooth_crc_ok(writes[4].bytes));
  EXPECT_EQ(restored.flag0(), 0x0C);
  EXPECT_EQ(restored.flag1(), 0x04);
  EXPECT_EQ(restored.right_mode(), 0x02);
  EXPECT_EQ(restored.right(0), 10);
  EXPECT_EQ(restored.right(1), 200);
  EXPECT_EQ(restored.right(2), 90);
  EXPECT_EQ(restored.left_mode(), 0x01);
  EXPECT_EQ(restored.left(1), 120);
  EXPECT_EQ(restored.colour(), (std::array<std::uint8_t, 3>{200, 55, 0}));

  hid_->unplug_all();
  run_for(*driver, dualsense::kBluetoothReportInterval);
  driver->set_state(colour(0, 255, 0), clock_->now());
  EXPECT_EQ(log_.lines().size(), 3U);
  EXPECT_EQ(log_.lines()[2], kLost);
  // Failed retries, one a reconnect interval, say nothing more.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const int before = hid_->count("enumerate");
    run_for(*driver, ControllerDriver::kReconnectInterval);
    EXPECT_EQ(hid_->count("enumerate"), before + 1);
  }
  EXPECT_EQ(log_.lines().size(), 3U);
  driver->close();
  EXPECT_EQ(hid_->write_count(), 5U) << "nothing to release while the pad is away";
  EXPECT_EQ(driver->due_at(), std::nullopt);
}

// Other programs on the pad are looked for when it is opened, lost and back, never while it simply
// works: each is named once while it stays, said gone at the next look after it left.
TEST_F(ControllerDriverTest, NamesOtherHoldersAtOpenLossAndReturnOnly) {
  const std::string kSteam = "also holding the DualSense: steam (pid 1234)";
  const std::string kSteamAdvice =
      "Steam: keep Steam Input on for this game (it brings the DualSense's buttons to the game); "
      "Steam sends no trigger effects, and padrelay puts its light bar back when Steam changes it";
  hid_->plug(kUsbPad);
  hid_->set_holders(kUsbPad.path, {{1234, "steam"}});
  auto driver = open_settled();
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{kSteam, kSteamAdvice}));
  EXPECT_EQ(driver->other_holders(), std::vector<std::string>{"steam"});

  // Steam leaves and a remapper comes while the pad works: nobody looks.
  hid_->set_holders(kUsbPad.path, {{880, "ds-remap"}});
  for (int change = 0; change < 3; ++change) {
    driver->set_state(colour(change, 0, 0), clock_->now());
    run_for(*driver, 5 * ControllerDriver::kLivenessInterval);
  }
  EXPECT_EQ(hid_->count("holders " + kUsbPad.path), 1);
  EXPECT_EQ(log_.lines().size(), 2U);

  // A failed write is a moment to look; the reconnect attempts while the pad is away are not.
  hid_->fail_writes(true);
  driver->set_state(colour(9, 9, 9), clock_->now());
  hid_->fail_writes(false);
  hid_->unplug_all();
  run_for(*driver, 3 * ControllerDriver::kReconnectInterval);
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{kSteam, kSteamAdvice,
                                      "no longer holding the DualSense: steam (pid 1234)",
                                      "also holding the DualSense: ds-remap (pid 880)", kLost}));
  EXPECT_EQ(hid_->count("holders " + kUsbPad.path), 2);
  EXPECT_EQ(hid_->count("hiding"), 0);
  EXPECT_EQ(hid_->count("exclusive " + kUsbPad.path), 0);

  // Back over Bluetooth, where the remapper holds on and Steam is back under a new pid.
  hid_->set_holders(kBluetoothPad.path, {{880, "ds-remap"}, {1500, "steam"}});
  hid_->plug(kBluetoothPad);
  run_for(*driver, ControllerDriver::kReconnectInterval + dualsense::kSetupSettleTime);
  const std::vector<std::string> after_return(log_.lines().begin() + 5, log_.lines().end());
  EXPECT_EQ(after_return, (std::vector<std::string>{"also holding the DualSense: steam (pid 1500)",
                                                    kSteamAdvice, kBack}));
  EXPECT_EQ(driver->other_holders(), (std::vector<std::string>{"ds-remap", "steam"}));
  EXPECT_EQ(hid_->count("holders " + kBluetoothPad.path), 1);
}

// Windows: a pad that comes back held by a program that has it to itself opens (hidapi falls back
// to a handle without access) but refuses every report; the reason is said once, not once a retry.
TEST_F(ControllerDriverTest, AReturnRefusedByAnExclusiveHolderIsSaidOnce) {
  hid_->plug(kUsbPad);
  auto driver = open_settled();
  hid_->unplug_all();
  run_for(*driver, ControllerDriver::kLivenessInterval);
  hid_->plug(kUsbPad);
  hid_->hold_exclusively(kUsbPad.path);
  hid_->fail_writes(true);
  run_for(*driver, 5 * ControllerDriver::kReconnectInterval);
  ASSERT_EQ(log_.lines().size(), 2U);
  EXPECT_EQ(log_.lines()[0], kLost);
  EXPECT_NE(log_.lines()[1].find("opened over USB but another program has it to itself"),
            std::string::npos)
      << log_.lines()[1];
  EXPECT_EQ(hid_->count("exclusive " + kUsbPad.path), 1);

  hid_->fail_writes(false);
  run_for(*driver, ControllerDriver::kReconnectInterval + dualsense::kSetupSettleTime);
  EXPECT_EQ(log_.lines().back(), kBack);
  EXPECT_EQ(driver->connection(), PadLink::Usb);
}

// The final report waits for the pad's next slot like any other, then the device is let go.
TEST_F(ControllerDriverTest, CloseTurnsTriggersOffAndReleasesTheLightsInTheNextSlot) {
  for (const HidDeviceInfo& pad : {kUsbPad, kBluetoothPad}) {
    SCOPED_TRACE(pad.path);
    reset();
    hid_->plug(pad);
    auto driver = open_settled();
    run_for(*driver, 10ms);
    PadState state = colour(10, 20, 30);
    state.right.effect = TriggerEffect::PulseB;
    state.right.forces[0] = 99;
    driver->set_state(state, clock_->now());
    ASSERT_EQ(hid_->write_count(), 3U);
    const auto slot = driver->report_slot();

    driver->close();
    driver->close();
    EXPECT_EQ(clock_->now(), slot);
    const auto& events = hid_->events();
    ASSERT_GE(events.size(), 2U);
    EXPECT_EQ(events[events.size() - 2], "write " + pad.path);
    EXPECT_EQ(events.back(), "close " + pad.path);
    const Seen release = last_written();
    EXPECT_EQ(hid_->writes().back().at, slot);
    EXPECT_EQ(release.flag0(), 0x0C);
    EXPECT_EQ(release.flag1(), 0x08);
    EXPECT_EQ(release.right_mode(), 0x05);
    EXPECT_EQ(release.left_mode(), 0x05);
    for (std::size_t slot_index = 0; slot_index < 10; ++slot_index) {
      EXPECT_EQ(release.right(slot_index), 0);
    }
    if (pad.bus == HidBus::Bluetooth) {
      EXPECT_TRUE(bluetooth_crc_ok(release.bytes));
    }
    EXPECT_EQ(hid_->write_count(), 4U);

    // A state after close is taken but sends nothing, and the driver asks for no more runs.
    driver->set_state(colour(1, 1, 1), clock_->now());
    EXPECT_EQ(driver->due_at(), std::nullopt);
    driver.reset();
    EXPECT_EQ(hid_->write_count(), 4U);
  }
}

TEST_F(ControllerDriverTest, DestructorReleasesThePad) {
  hid_->plug(kUsbPad);
  {
    auto driver = open_settled();
    PadState state;
    state.left.effect = TriggerEffect::RigidAB;
    driver->set_state(state, clock_->now());
    run_for(*driver, dualsense::kUsbReportInterval);
  }
  const Seen release = last_written();
  EXPECT_EQ(release.flag1(), 0x08);
  EXPECT_EQ(release.left_mode(), 0x05);
  EXPECT_EQ(hid_->events().back(), "close " + kUsbPad.path);
}

}  // namespace
