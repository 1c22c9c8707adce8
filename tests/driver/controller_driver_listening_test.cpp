// The driver listening to the pad: its stamps, its looks at what the pad reports, and its answers
// to other programs, on virtual time with the fake pad reporting back.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "driver/controller_driver.hpp"
#include "driver_loop.hpp"
#include "fake_hid.hpp"
#include "seen_report.hpp"

namespace {

using namespace std::chrono_literals;

const HidDeviceInfo kUsbPad{"/dev/hidraw-usb", 0x054C, 0x0CE6, HidBus::Usb, 3};
const HidDeviceInfo kBluetoothPad{"/dev/hidraw-bt", 0x054C, 0x0CE6, HidBus::Bluetooth, -1};

constexpr std::uint8_t kRigid = 0x01;
constexpr std::uint8_t kOff = 0x05;

// A USB report of another program's: stamp 0, as Steam, SDL and the kernel's driver send.
std::vector<std::uint8_t> others_report(std::uint8_t flag0, std::uint8_t flag1,
                                        std::uint8_t trigger_mode) {
  std::vector<std::uint8_t> report(48, 0);
  report[0] = 0x02;
  report[1] = flag0;
  report[2] = flag1;
  report[11] = trigger_mode;
  report[22] = trigger_mode;
  report[45] = 0x11;  // Steam's own colour
  report[46] = 0x22;
  report[47] = 0xFF;
  return report;
}
const std::vector<std::uint8_t> kSteamLights = others_report(0x00, 0x14, 0);  // colour, player LEDs
const std::vector<std::uint8_t> kRumble = others_report(0x03, 0x00, 0);
const std::vector<std::uint8_t> kTriggersOff = others_report(0x0C, 0x00, kOff);

PadState rigid_and_colour() {
  PadState state;
  state.right.effect = TriggerEffect::Rigid;
  state.right.forces[1] = 200;
  state.light_bar = {255, 40, 0, true};
  return state;
}

class Listening : public ::testing::Test {
 protected:
  void reset() {
    clock_ = std::make_shared<ManualClock>();
    clock_->set(Clock::TimePoint{} + 1h);
    hid_ = std::make_shared<FakeHid>(clock_);
    log_.clear();
  }
  std::unique_ptr<ControllerDriver> open_driver() {
    return ControllerDriver::open(
        hid_->transport(), [this](const std::string& line) { log_.push_back(line); }, *clock_);
  }
  // Opens a modelled USB pad, sets `state` and lets padrelay's own report be confirmed.
  std::unique_ptr<ControllerDriver> open_with(const PadModel& model,
                                              const PadState& state = rigid_and_colour()) {
    hid_->plug(kUsbPad);
    hid_->model_pad(kUsbPad.path, model);
    auto driver = open_driver();
    run_for(*driver, dualsense::kSetupSettleTime);
    driver->set_state(state, clock_->now());
    run_for(*driver, 2s);
    return driver;
  }
  void run_for(ControllerDriver& driver, std::chrono::nanoseconds span) {
    run_driver_for(driver, *clock_, span);
  }
  std::vector<Seen> writes_since(std::size_t first) const {
    std::vector<Seen> seen;
    for (std::size_t i = first; i < hid_->writes().size(); ++i)
      seen.emplace_back(hid_->writes()[i]);
    return seen;
  }
  int said(const std::string& text) const {
    return static_cast<int>(std::count(log_.begin(), log_.end(), text));
  }

  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<FakeHid> hid_;
  std::vector<std::string> log_;
};

// Every report padrelay sends carries a stamp of its own: never 0, never the one before.
TEST_F(Listening, EveryReportIsStamped) {
  for (const HidDeviceInfo& pad : {kUsbPad, kBluetoothPad}) {
    SCOPED_TRACE(pad.path);
    reset();
    hid_->plug(pad);
    auto driver = open_driver();
    for (int red = 0; red < 20; ++red) {
      PadState state = rigid_and_colour();
      state.light_bar.color.red = static_cast<std::uint8_t>(red);
      driver->set_state(state, clock_->now());
      run_for(*driver, 20ms);
    }
    driver->close();
    const std::vector<Seen> writes = writes_since(0);
    ASSERT_EQ(writes.size(), 22U);
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_NE(writes[i].stamp(), 0U) << "report " << i;
      if (i > 0) {
        EXPECT_NE(writes[i].stamp(), writes[i - 1].stamp()) << "report " << i;
      }
    }
  }
}

// What other programs do to the pad, and what padrelay sends back, over a minute and a half of
// virtual time; each program's reports come every `every` from `from` for `lasting`.
TEST_F(Listening, AnswersOnlyOnEvidence) {
  struct Case {
    std::string name;
    PadModel model;
    std::vector<std::uint8_t> report;
    std::chrono::milliseconds from;
    std::chrono::milliseconds every;
    std::chrono::milliseconds lasting;
    // padrelay's reports after its own state was confirmed that carry the light bar, and those
    // that carry the triggers (one report may carry both).
    int light_bar_answers;
    int trigger_answers;
    std::vector<std::string> said;
  };
  PadModel echoing;
  echoing.class_of = {{kRigid, 2}};
  const std::vector<Case> cases = {
      {"padrelay alone", echoing, {}, 0ms, 0ms, 0ms, 0, 0, {}},
      {"Steam's burst at connect",
       echoing,
       kSteamLights,
       300ms,
       40ms,
       200ms,
       1,
       0,
       {kAnswerLightBarText}},
      // Another program's rumble changes no trigger class: the light bar goes back at once, and a
      // minute later for the reports that came after that; the triggers are never sent again
      // (that could restart their effect).
      {"a rumble stream", echoing, kRumble, 0ms, 100ms, 8000ms, 2, 0, {kAnswerLightBarText}},
      // A firmware that reports the same class for padrelay's effect as for Off: what the pad
      // reports was learned, not assumed, so the triggers cannot be told changed and stay unsent.
      {"triggers turned off on a pad reporting one class for all",
       PadModel{},
       kTriggersOff,
       0ms,
       300ms,
       8000ms,
       2,
       0,
       {kAnswerLightBarText}},
      {"triggers turned off once",
       echoing,
       kTriggersOff,
       500ms,
       300ms,
       100ms,
       1,
       1,
       {kAnswerTriggersText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    auto driver = open_with(c.model);
    const std::size_t confirmed = hid_->write_count();
    ASSERT_EQ(log_, std::vector<std::string>{});
    for (auto at = 0ms; at < 90s; at += 10ms) {
      if (!c.report.empty() && at >= c.from && at < c.from + c.lasting &&
          (at - c.from) % c.every == 0ms) {
        hid_->write_from_other(kUsbPad.path, c.report);
      }
      run_for(*driver, 10ms);
    }
    int light_bar = 0;
    int triggers = 0;
    for (const Seen& answer : writes_since(confirmed)) {
      EXPECT_NE(answer.flag0() | answer.flag1(), 0) << "a report with nothing in it";
      if (answer.flag1() == 0x04) {
        EXPECT_EQ(answer.colour(), (std::array<std::uint8_t, 3>{255, 40, 0}));
        ++light_bar;
      }
      if (answer.flag0() != 0) {
        EXPECT_EQ(answer.flag0(), 0x0C);
        EXPECT_EQ(answer.right_mode(), kRigid);
        ++triggers;
      }
    }
    EXPECT_EQ(light_bar, c.light_bar_answers);
    EXPECT_EQ(triggers, c.trigger_answers);
    EXPECT_EQ(log_, c.said);
    EXPECT_FALSE(driver->triggers_contested());
  }
}

// padrelay's own reports, however many, are never taken for another program's: a pulsing light bar
// for half a minute sends its changes and nothing else.
TEST_F(Listening, OwnWritesAloneAreNeverAnswered) {
  for (const auto every : {4ms, 30ms, 700ms}) {
    SCOPED_TRACE(every.count());
    reset();
    PadModel model;
    model.class_of = {{kRigid, 2}};
    auto driver = open_with(model);
    const std::size_t before = hid_->write_count();
    int changes = 0;
    for (auto at = 0ms; at < 30s; at += every) {
      PadState state = rigid_and_colour();
      state.light_bar.color.green = static_cast<std::uint8_t>(++changes);
      driver->set_state(state, clock_->now());
      run_for(*driver, every);
    }
    EXPECT_EQ(hid_->write_count() - before, static_cast<std::size_t>(changes));
    EXPECT_EQ(log_, std::vector<std::string>{});
    EXPECT_GE(hid_->count("read"), 30);
  }
}

// A pad that never echoes padrelay's stamps tells nothing about other programs: padrelay answers
// nothing, whatever they do, and says so once, after a few looks that followed its own writes.
TEST_F(Listening, APadThatNeverEchoesIsNeverAnswered) {
  reset();
  PadModel model;
  model.class_of = {{kRigid, 2}};
  model.echoes = false;
  auto driver = open_with(model);
  const std::size_t before = hid_->write_count();
  int changes = 0;
  for (auto at = 0ms; at < 60s; at += 100ms) {
    if (at % 300ms == 0ms) hid_->write_from_other(kUsbPad.path, kTriggersOff);
    if (at % 2s == 0ms && at < 20s) {
      PadState state = rigid_and_colour();
      state.light_bar.color.green = static_cast<std::uint8_t>(++changes);
      driver->set_state(state, clock_->now());
    }
    run_for(*driver, 100ms);
  }
  EXPECT_EQ(hid_->write_count() - before, static_cast<std::size_t>(changes))
      << "only padrelay's own changes went out";
  EXPECT_EQ(log_, std::vector<std::string>{kNoEchoText});
  EXPECT_FALSE(driver->triggers_contested());
}

// A remapper turning the triggers off every 300 ms: padrelay puts them back (the pad reports
// another class than it did for padrelay's triggers), less and less often, then stops, naming the
// holders, once; the light bar goes back alone once a minute meanwhile; after the remapper has been
// quiet for a minute the triggers are back.
TEST_F(Listening, AnswersARemapperLessOftenThenStopsThenResumesAfterQuiet) {
  reset();
  hid_->set_holders(kUsbPad.path, {{880, "ds-remap"}});
  PadModel model;
  model.class_of = {{kRigid, 2}};
  auto driver = open_with(model);
  log_.clear();
  const std::size_t confirmed = hid_->write_count();
  bool contested_while_remapping = false;
  for (auto at = 0ms; at < 240s; at += 100ms) {
    if (at < 120s && at % 300ms == 0ms) hid_->write_from_other(kUsbPad.path, kTriggersOff);
    run_for(*driver, 100ms);
    if (at == 110s) contested_while_remapping = driver->triggers_contested();
  }
  std::vector<std::chrono::milliseconds> triggers_at;
  int light_bar_alone = 0;
  for (std::size_t i = confirmed; i < hid_->writes().size(); ++i) {
    const Seen answer(hid_->writes()[i]);
    if (answer.flag0() == 0) {
      EXPECT_EQ(answer.flag1(), 0x04) << "report " << i;
      ++light_bar_alone;
      continue;
    }
    EXPECT_EQ(answer.flag0(), 0x0C) << "both triggers go back";
    EXPECT_EQ(answer.right_mode(), kRigid);
    triggers_at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
        hid_->writes()[i].at - hid_->writes()[confirmed].at));
  }
  // Answers at once, then after 1, 2, 4 and 8 s; then one a minute of no news, to see.
  ASSERT_GE(triggers_at.size(), 6U);
  EXPECT_EQ((std::vector<std::chrono::milliseconds>(triggers_at.begin(), triggers_at.begin() + 5)),
            (std::vector<std::chrono::milliseconds>{0ms, 1s, 3s, 7s, 15s}));
  EXPECT_LE(triggers_at.size(), 8U);
  EXPECT_LE(light_bar_alone, 4) << "at most once a minute";
  EXPECT_EQ(log_, (std::vector<std::string>{
                      kAnswerTriggersText,
                      "another program keeps changing the DualSense's triggers (ds-remap (pid "
                      "880)); padrelay stops answering it until it has been quiet for a minute"}));
  EXPECT_TRUE(contested_while_remapping);
  // Quiet since 120 s: the pad shows padrelay's triggers again, and nothing more was said.
  EXPECT_EQ(hid_->model(kUsbPad.path).right_mode, kRigid);
  EXPECT_FALSE(driver->triggers_contested());
}

// Steam passes the game's rumble to the pad all through play, every 200 ms here for ten minutes,
// in reports that leave the stamp 0. Rumble changes nothing of padrelay's: no trigger is sent
// again, nothing is called a fight, and the light bar goes back once a minute at most. When Steam
// sets its own colour in the middle of it, padrelay's comes back within that minute and a look.
TEST_F(Listening, SteamsRumbleIsNoFight) {
  for (const HidDeviceInfo& pad : {kUsbPad, kBluetoothPad}) {
    SCOPED_TRACE(pad.path);
    reset();
    PadModel model;
    model.class_of = {{kRigid, 2}};
    model.clock_at_zero = 20'000'000;  // past the connection animation
    hid_->plug(pad);
    hid_->model_pad(pad.path, model);
    auto driver = open_driver();
    run_for(*driver, dualsense::kSetupSettleTime);
    driver->set_state(rigid_and_colour(), clock_->now());
    run_for(*driver, 2s);
    const std::size_t confirmed = hid_->write_count();
    const std::array<std::uint8_t, 3> own{255, 40, 0};

    constexpr auto kSteamColourAt = 300s;
    const auto bound = AnswerPolicy::kLightBarPause + ControllerDriver::kLivenessInterval +
                       dualsense::report_interval(driver->connection());
    std::optional<std::chrono::milliseconds> put_back_after;
    bool contested = false;
    for (auto at = 0ms; at < 600s; at += 100ms) {
      if (at % 200ms == 0ms) hid_->write_from_other(pad.path, kRumble);
      if (at == kSteamColourAt) hid_->write_from_other(pad.path, kSteamLights);
      run_for(*driver, 100ms);
      if (at >= kSteamColourAt && !put_back_after && hid_->model(pad.path).colour == own) {
        put_back_after = at - kSteamColourAt;
      }
      contested = contested || driver->triggers_contested();
    }
    int light_bar = 0;
    for (const Seen& answer : writes_since(confirmed)) {
      EXPECT_EQ(answer.flag0(), 0) << "a trigger sent again";
      EXPECT_EQ(answer.flag1(), 0x04);
      ++light_bar;
    }
    EXPECT_GE(light_bar, 10);
    EXPECT_LE(light_bar, 11) << "once at the first rumble, then once a minute at most";
    ASSERT_TRUE(put_back_after.has_value()) << "Steam's colour stayed";
    EXPECT_LE(*put_back_after, bound);
    EXPECT_EQ(log_, std::vector<std::string>{kAnswerLightBarText});
    EXPECT_FALSE(contested);
  }
}

// Over Bluetooth the setup and the colour wait until the pad's clock is past its connection
// animation (10,200,000 ticks of 1/3 us); the triggers go at once. A pad past it, or one that
// reports no clock, gets the setup at once as before.
TEST_F(Listening, BluetoothSetupWaitsForThePadsClock) {
  struct Case {
    std::string name;
    std::uint32_t clock_at_open;  // 0: the pad reports none
    std::chrono::microseconds held;
  };
  const std::vector<Case> cases = {
      {"one second after power-on", 3'000'000, 2'400'000us},
      {"animation over", 10'200'000, 0us},
      {"no clock", 0, 0us},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    hid_->plug(kBluetoothPad);
    PadModel model;
    if (c.clock_at_open != 0) {
      const auto micros =
          std::chrono::duration_cast<std::chrono::microseconds>(clock_->now().time_since_epoch());
      model.clock_at_zero = c.clock_at_open - static_cast<std::uint32_t>(micros.count() * 3);
    }
    hid_->model_pad(kBluetoothPad.path, model);
    const auto opened_at = clock_->now();
    auto driver = open_driver();
    driver->set_state(rigid_and_colour(), clock_->now());
    run_for(*driver, 5s);

    const std::vector<Seen> writes = writes_since(0);
    const auto setup = std::find_if(writes.begin(), writes.end(),
                                    [](const Seen& seen) { return seen.flag2() == 0x02; });
    ASSERT_NE(setup, writes.end());
    const auto setup_index = static_cast<std::size_t>(setup - writes.begin());
    EXPECT_EQ(hid_->writes()[setup_index].at - opened_at, c.held);
    for (std::size_t i = 0; i < setup_index; ++i) {
      EXPECT_EQ(writes[i].flag1(), 0) << "no colour before the setup, report " << i;
      EXPECT_NE(writes[i].flag0(), 0) << "the triggers meanwhile, report " << i;
    }
    EXPECT_EQ(hid_->model(kBluetoothPad.path).right_mode, kRigid);
    const auto colour =
        std::find_if(setup, writes.end(), [](const Seen& seen) { return seen.flag1() == 0x04; });
    ASSERT_NE(colour, writes.end());
    EXPECT_EQ(hid_->writes()[static_cast<std::size_t>(colour - writes.begin())].at -
                  hid_->writes()[setup_index].at,
              dualsense::kSetupSettleTime);
    EXPECT_EQ(hid_->model(kBluetoothPad.path).colour, (std::array<std::uint8_t, 3>{255, 40, 0}));
  }
}

// The look takes the newest of the queued reports, and a queue the system filled is drained; a
// Bluetooth report whose CRC is wrong tells nothing, so the battery stays as last read.
TEST_F(Listening, ReadsTheNewestReportAndDropsBadOnes) {
  reset();
  hid_->plug(kBluetoothPad);
  auto driver = open_driver();
  EXPECT_EQ(driver->battery(), std::nullopt);
  for (std::uint8_t level = 0; level < 70; ++level) {
    hid_->queue_input(
        kBluetoothPad.path,
        input_report(true, {10'300'000, 0, 0, static_cast<std::uint8_t>(level % 10)}));
  }
  hid_->queue_input(kBluetoothPad.path, input_report(true, {10'300'000, 0, 0, 0x00}));
  // The first look comes a second after padrelay's first state report.
  run_for(*driver, dualsense::kSetupSettleTime + ControllerDriver::kLivenessInterval);
  // The queue kept 64: the last of them was level 63 % 10.
  EXPECT_EQ(driver->battery(), (PadBattery{35, PadCharge::Discharging}));

  hid_->queue_input(kBluetoothPad.path, input_report(true, {10'300'000, 0, 0, 0x21}));
  auto bad = input_report(true, {10'300'000, 0, 0, 0x05});
  bad[40] ^= 0x10;
  hid_->queue_input(kBluetoothPad.path, bad);
  run_for(*driver, 1s);
  EXPECT_EQ(driver->battery(), (PadBattery{35, PadCharge::Discharging}))
      << "the newest report tells nothing, and an older one is no news";

  hid_->queue_input(kBluetoothPad.path, input_report(true, {10'300'000, 0, 0, 0x21}));
  run_for(*driver, 1s);
  EXPECT_EQ(driver->battery(), (PadBattery{15, PadCharge::Full}));

  hid_->unplug_all();
  run_for(*driver, 1s);
  EXPECT_EQ(driver->battery(), std::nullopt) << "a pad that is away has no battery to tell";
}

}  // namespace
