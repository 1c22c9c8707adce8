// The real padrelay listening to the virtual pad: another program's reports beside its own (played
// through VDS_OTHER, traced as from=other), pads that never echo or never tell effect classes, the
// battery the pad reports, and the Bluetooth connection animation the relay waits out.

#include <algorithm>
#include <thread>
#include <utility>

#include "contract/bridge_contract.hpp"
#include "relay_fixture.hpp"

namespace relay_e2e {
namespace {

constexpr Rgb kGreen{0, 110, 0};
constexpr Rgb kSteamBlue{0, 0, 255};
const TriggerState kGunRight = trigger(kPulse, {0, 90});
const TriggerState kGunLeft = trigger(kRigid, {0, 50});

struct Timed {
  std::uint64_t t_us;
  PadState state;
};

class RelayListens : public RelayTest {
 protected:
  // Starts padrelay on GUN_MANUAL (right Pulse, left Rigid, the light bar green) with another
  // program's file beside the pad (empty: nobody else yet) and `pad_env` for the pad, and waits
  // until the relay has set its state and read the pad after that.
  void start_gun_manual(const std::string& bus,
                        std::vector<std::pair<std::string, std::string>> pad_env = {}) {
    const bool echoing =
        std::find(pad_env.begin(), pad_env.end(),
                  std::pair<std::string, std::string>{"VDS_ECHO", "0"}) == pad_env.end();
    other("");
    options_.extra_env = std::move(pad_env);
    options_.extra_env.emplace_back("VDS_OTHER", other_path().string());
    write_status(ok_status("GUN_MANUAL"));
    start(bus);
    ASSERT_TRUE(reaches({kGunRight, kGunLeft, kGreen, BarControl::Host}));
    ASSERT_TRUE(read_after_own_report(echoing)) << "the relay never read the pad's echo of its own";
  }

  // The relay has drained the pad's input reports after its latest report, the last of them
  // echoing that report's timestamp (`echoing`): from then on it knows the pad echoes it and what
  // classes the pad reports for its state.
  bool read_after_own_report(bool echoing) const {
    return wait_for([&] {
      std::optional<std::string> latest;
      for (const auto& e : relay_->trace()) {
        if (e.ev == "report" && !vds::from_other(e)) latest = e.get("ts");
        if (e.ev != "inputs" || !latest) continue;
        if (!echoing || e.get("echo") == *latest) return true;
      }
      return false;
    });
  }

  fs::path other_path() const { return root_.path() / "other"; }
  // What another program does next; the pad plays it at the relay's next call into it.
  void other(std::string_view text) {
    vds::write_file(root_.path() / "other.new", text);
    fs::rename(root_.path() / "other.new", other_path());
  }

  std::string state_file() const {
    std::error_code ignored;
    const fs::path path = work() / contract::kRelayStateFileName;
    return fs::exists(path, ignored) ? vds::read_file(path) : std::string();
  }
  bool state_file_says(const std::string& line) const {
    return wait_for([&] { return state_file().find(line + "\n") != std::string::npos; });
  }

  // The other program's reports and the relay's, in trace order.
  std::vector<Timed> others() const { return timed(true); }
  std::vector<Timed> own() const { return timed(false); }
  // The relay's reports after the other program's first.
  std::vector<Timed> answers() const {
    const auto theirs = others();
    std::vector<Timed> out;
    if (theirs.empty()) return out;
    for (const Timed& r : own()) {
      if (r.t_us > theirs.front().t_us) out.push_back(r);
    }
    return out;
  }
  bool wait_other_played() const {
    return wait_for([&] { return !others().empty(); });
  }

 private:
  std::vector<Timed> timed(bool from_other) const {
    std::vector<Timed> out;
    for (const auto& e : relay_->trace()) {
      const auto s = vds::state_of(e);
      if (s && vds::from_other(e) == from_other) out.push_back({e.t_us, *s});
    }
    return out;
  }
};

class AnotherProgram : public RelayListens, public testing::WithParamInterface<const char*> {};

// Steam sets its colour over the relay's: the relay's colour is back at its next look, with one
// report, and then left alone.
TEST_P(AnotherProgram, LightBarIsAnsweredOnce) {
  ASSERT_NO_FATAL_FAILURE(start_gun_manual(GetParam()));
  other("lightbar 0 0 255\n");
  ASSERT_TRUE(wait_other_played());
  ASSERT_EQ(others().front().state.rgb, kSteamBlue);
  ASSERT_TRUE(wait_for([&] { return !answers().empty(); })) << "the relay never answered";
  // Three more looks find nothing new.
  std::this_thread::sleep_for(3500ms);
  const auto got = answers();
  ASSERT_EQ(got.size(), 1U) << "the relay answered more than once";
  EXPECT_EQ(got[0].state.rgb, kGreen);
  EXPECT_EQ(got[0].state.right, kGunRight) << "the triggers' classes did not change";
  // Its once-a-second look, with room for a loaded machine.
  EXPECT_LE(got[0].t_us - others().front().t_us, 5'000'000U);
  EXPECT_TRUE(vds::unchanging_reports(relay_->trace()).empty());
  interrupt_and_expect_orderly_end();
}

// A remapper that keeps turning the triggers off: the relay puts them back, less often while it
// goes on, then stops and says so in its state file.
TEST_P(AnotherProgram, TriggersTurnedOffAgainAndAgainAreLeftAfterAFewAnswers) {
  ASSERT_NO_FATAL_FAILURE(start_gun_manual(GetParam()));
  other("every 250 triggers-off\n");
  ASSERT_TRUE(wait_other_played());
  ASSERT_TRUE(wait_for([&] {
    const auto got = answers();
    return !got.empty() && got.front().state.right == kGunRight &&
           got.front().state.left == kGunLeft;
  })) << "the triggers were not put back";
  const std::string contested = std::string(contract::relay_key::kTriggersContested) + "=1";
  ASSERT_TRUE(
      vds::wait_until([&] { return state_file().find(contested) != std::string::npos; }, 60s))
      << state_file();
  const std::size_t answered = answers().size();
  EXPECT_LE(answered, 5U);
  // Given up: the stream goes on unanswered.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(answers().size(), answered);
  other("");
  interrupt_and_expect_orderly_end();
}

// Steam passes the game's rumble to the pad every 200 ms, and a few seconds in sets its own colour:
// rumble is no fight (no trigger sent again, no "keeps changing", no TRIGGERS_CONTESTED), and the
// relay's colour is back within its once-a-minute re-send of the light bar and a look.
TEST_P(AnotherProgram, SteamsRumbleIsNoFightAndItsColourGoesBackWithinAMinute) {
  ASSERT_NO_FATAL_FAILURE(start_gun_manual(GetParam()));
  other("every 200 rumble 0 40\n");
  ASSERT_TRUE(wait_other_played());
  ASSERT_TRUE(wait_for([&] { return !answers().empty(); })) << "the first rumble went unanswered";
  other("lightbar 0 0 255\nevery 200 rumble 0 40\n");
  const auto blue_at = [&]() -> std::optional<std::uint64_t> {
    for (const Timed& r : others()) {
      if (r.state.rgb == kSteamBlue) return r.t_us;
    }
    return std::nullopt;
  };
  const auto green_after = [&](std::uint64_t from) -> std::optional<std::uint64_t> {
    for (const Timed& r : own()) {
      if (r.t_us > from && r.state.rgb == kGreen) return r.t_us;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(wait_for([&] { return blue_at().has_value(); }));
  ASSERT_TRUE(vds::wait_until([&] { return green_after(*blue_at()).has_value(); }, 100s))
      << "Steam's colour stayed";
  // The re-send comes at most a minute after the first answer, which came before Steam's colour,
  // and at the relay's next look after that; room for a loaded machine.
  EXPECT_LE(*green_after(*blue_at()) - *blue_at(), 70'000'000U);

  const std::string contested = std::string(contract::relay_key::kTriggersContested) + "=1";
  EXPECT_EQ(state_file().find(contested), std::string::npos) << state_file();
  std::size_t answered = 0;
  const auto first_other = others().front().t_us;
  for (const auto& e : relay_->trace()) {
    if (e.ev != "report" || vds::from_other(e) || e.t_us <= first_other) continue;
    EXPECT_EQ(e.get("f0"), "0x00") << "a trigger sent again at " << e.t_us;
    EXPECT_EQ(e.get("f1"), "0x04") << "not the light bar at " << e.t_us;
    ++answered;
  }
  EXPECT_GE(answered, 2U);
  EXPECT_LE(answered, 3U) << "the light bar goes back once at first, then once a minute";
  EXPECT_EQ(count_prefix("another program keeps changing"), 0U);
  EXPECT_EQ(count_prefix("another program wrote to the DualSense"), 1U);
  other("");
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(Links, AnotherProgram, testing::ValuesIn(kLinks), link_name);

// A pad that never echoes gives no evidence of another program: nothing is answered, and the relay
// still follows the game.
TEST_F(RelayListens, PadThatNeverEchoesIsNeverAnswered) {
  ASSERT_NO_FATAL_FAILURE(start_gun_manual("usb", {{"VDS_ECHO", "0"}}));
  other("lightbar 0 0 255\ntriggers-off\n");
  ASSERT_TRUE(wait_other_played());
  std::this_thread::sleep_for(3500ms);
  EXPECT_TRUE(answers().empty());
  write_status(ok_status("LASSO_ATTACHED"));
  EXPECT_TRUE(reaches({.right = trigger(kRigid, {0, 190})}));
  interrupt_and_expect_orderly_end();
}

// A pad that reports class 0 for every effect shows no change when another program turns the
// triggers off: the relay may put its light bar back, never its triggers.
TEST_F(RelayListens, TriggersAreNotPutBackWithoutAChangedClass) {
  ASSERT_NO_FATAL_FAILURE(start_gun_manual("usb", {{"VDS_CLASSES", "0"}}));
  other("triggers-off\n");
  ASSERT_TRUE(wait_other_played());
  std::this_thread::sleep_for(3500ms);
  const auto got = answers();
  EXPECT_LE(got.size(), 1U);
  for (const Timed& r : got) {
    EXPECT_EQ(r.state.right.mode, kOff) << show(r.state);
    EXPECT_EQ(r.state.left.mode, kOff) << show(r.state);
  }
  interrupt_and_expect_orderly_end();
}

// Over Bluetooth the pad plays its connection animation for its clock's first 10,200,000 units
// (3.4 s): the relay takes the light bar only after that.
TEST_F(RelayListens, FreshBluetoothPadGetsItsLightBarSetUpAfterItsAnimation) {
  options_.extra_env = {{"VDS_CLOCK", "0"}};
  write_status(ok_status("GUN_MANUAL"));
  start("bluetooth");
  ASSERT_TRUE(reaches({kGunRight, kGunLeft, kGreen, BarControl::Host}));
  std::optional<std::uint64_t> made, taken;
  for (const auto& e : relay_->trace()) {
    if (e.ev == "init") made = e.t_us;
    const auto s = vds::state_of(e);
    if (!taken && s && s->bar == BarControl::Host) taken = e.t_us;
  }
  ASSERT_TRUE(made && taken);
  // The trace's clock and the pad's are read a few microseconds apart.
  EXPECT_GE(*taken + 1000, *made + 3'400'000) << "the light bar was set up during the animation";
  interrupt_and_expect_orderly_end();
}

// ---------------------------------------------------------------------------------------------------
// The battery, from the pad's input reports to the state file the game reads.

struct BatteryCase {
  const char* name;
  const char* pad;  // VDS_BATTERY
  const char* percent;
  const char* charge;
};

class Battery : public RelayListens, public testing::WithParamInterface<BatteryCase> {};

TEST_P(Battery, StateFileTellsThePadsBattery) {
  const BatteryCase& c = GetParam();
  options_.extra_env = {{"VDS_BATTERY", c.pad}};
  write_status(ok_status("GUN_MANUAL"));
  start();
  EXPECT_TRUE(state_file_says(std::string(contract::relay_key::kBattery) + "=" + c.percent))
      << state_file();
  EXPECT_TRUE(state_file_says(std::string(contract::relay_key::kCharge) + "=" + c.charge))
      << state_file();
  interrupt_and_expect_clean_exit();
}

// The level nibble is percent / 10; the relay reads level * 10 + 5, at most 100.
INSTANTIATE_TEST_SUITE_P(
    Levels, Battery,
    testing::Values(
        BatteryCase{"Discharging", "45,discharging", "45", contract::relay_charge::kDischarging},
        BatteryCase{"Charging", "65,charging", "65", contract::relay_charge::kCharging},
        BatteryCase{"Full", "100,full", "100", contract::relay_charge::kFull},
        BatteryCase{"Empty", "0,discharging", "5", contract::relay_charge::kDischarging},
        BatteryCase{"NotCharging", "35,not-charging", "35", contract::relay_charge::kNotCharging},
        BatteryCase{"Error", "75,error", "75", contract::relay_charge::kNotCharging}),
    [](const testing::TestParamInfo<BatteryCase>& param) { return std::string(param.param.name); });

TEST_F(RelayListens, StatusLineShowsTheBattery) {
  options_.stdout_to_terminal = true;
  options_.extra_env = {{"VDS_BATTERY", "45,discharging"}};
  write_status(ok_status("GUN_MANUAL"));
  auto& relay = start();
  EXPECT_TRUE(wait_for([&] { return relay.terminal().find("battery 45%") != std::string::npos; }))
      << relay.terminal();
  interrupt_and_expect_clean_exit();
}

}  // namespace
}  // namespace relay_e2e
