// What the game tells the player about padrelay: the rule that turns situations into notices, and
// the whole in the frame loop against the fake host on a fake clock.

#include "relay/relay_notices.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "core/frame_loop.hpp"
#include "platform/clocks.hpp"
#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

using namespace std::chrono_literals;
using hapticfeed::RelaySituation;

constexpr char kNotRunning[] = "DualSense: padrelay is not running (see Tallowmere\\Log.log)";
constexpr char kNoPad[] =
    "DualSense: no controller found by padrelay (see DualSense\\padrelay.log)";
constexpr char kLost[] = "DualSense disconnected";
constexpr char kBack[] = "DualSense connected";
constexpr char kContested[] = "DualSense: another program keeps changing the triggers";

TEST(LinkNoticeRule, EachChangeIsToldOnceAndNotRunningOnlyAfterTenSecondsInControl) {
  const struct {
    RelaySituation situation;
    bool inControl;
    std::chrono::seconds at;
    const char* notice;  // nullptr: none
  } steps[] = {
      // A relay with its pad when the game starts: nothing to say.
      {RelaySituation::Unknown, true, 0s, nullptr},
      {RelaySituation::Connected, true, 1s, nullptr},
      {RelaySituation::Lost, true, 2s, kLost},
      {RelaySituation::Lost, true, 3s, nullptr},
      {RelaySituation::Connected, true, 4s, kBack},
      {RelaySituation::Connected, true, 5s, nullptr},
      // The relay is gone; the player has been in control since 0 s, but a menu takes control away.
      {RelaySituation::NotRunning, false, 6s, nullptr},
      {RelaySituation::NotRunning, true, 7s, nullptr},
      {RelaySituation::NotRunning, true, 16s, nullptr},
      {RelaySituation::NotRunning, true, 17s, kNotRunning},
      {RelaySituation::NotRunning, true, 30s, nullptr},
      // Started without a pad, then the pad comes.
      {RelaySituation::NoPad, true, 31s, kNoPad},
      {RelaySituation::NoPad, false, 32s, nullptr},
      {RelaySituation::Connected, false, 33s, kBack},
      // Unknown (a state file not yet seen to change) changes nothing.
      {RelaySituation::Unknown, true, 34s, nullptr},
      {RelaySituation::Connected, true, 35s, nullptr},
  };
  hapticfeed::LinkNoticeRule rule;
  const hapticfeed::SteadyTime start{};
  for (const auto& step : steps) {
    const char* notice = rule.look(step.situation, step.inControl, start + step.at);
    EXPECT_EQ(std::string(notice == nullptr ? "(none)" : notice),
              std::string(step.notice == nullptr ? "(none)" : step.notice))
        << "at " << step.at.count() << " s";
  }
}

hapticfeed::SteadyTime fakeNow{};
hapticfeed::SteadyTime readFakeNow() {
  return fakeNow;
}

// The frame loop at 10 frames a second, with a relay (or none) that rewrites its state file once a
// second as padrelay does.
class RelayNoticesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::filesystem::create_directory("DualSense");
    fakeNow = hapticfeed::SteadyTime{} + 1h;
    hapticfeed::setSteadyClock(&readFakeNow);
  }

  // The relay writes this LINK, and the lines `more` after it, from now on; empty: the relay is
  // gone and its file left as it was.
  void relay(std::string link, std::string more = {}) {
    link_ = std::move(link);
    more_ = std::move(more);
  }

  // Plays `span` of frames; the notices shown meanwhile.
  std::vector<std::string> play(std::chrono::milliseconds span) {
    const std::size_t before = sim::host().model.notices().size();
    for (auto played = 0ms; played < span; played += 100ms) {
      fakeNow += 100ms;
      if (!link_.empty() && fakeNow - beatAt_ >= 1s) beat();
      runFramePass();
    }
    const auto& all = sim::host().model.notices();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

 private:
  void beat() {
    beatAt_ = fakeNow;
    writeFile("DualSense/padrelay.state", "VERSION=1.0.0\nPAD=0\nLINK=" + link_ + "\n" + more_);
    // A stamp of its own for every write, however coarse the file system's clock.
    ++beats_;
    std::filesystem::last_write_time(
        "DualSense/padrelay.state", std::filesystem::file_time_type{} + std::chrono::hours(beats_));
  }

  std::string link_;
  std::string more_;
  hapticfeed::SteadyTime beatAt_{};
  int beats_ = 0;
};

using Notices = std::vector<std::string>;

TEST_F(RelayNoticesTest, NoRelayIsToldOnceAfterTenSecondsInControl) {
  EXPECT_EQ(play(9s), Notices{});
  EXPECT_EQ(play(3s), Notices{kNotRunning});
  EXPECT_EQ(play(30s), Notices{});
  // It starts after all, and finds the pad.
  relay("USB");
  EXPECT_EQ(play(4s), Notices{kBack});
}

TEST_F(RelayNoticesTest, ARelayWithoutAPadAndAPadLostAndBack) {
  relay("NONE");
  EXPECT_EQ(play(5s), Notices{kNoPad});
  relay("USB");
  EXPECT_EQ(play(3s), Notices{kBack});
  relay("RECONNECTING");
  EXPECT_EQ(play(3s), Notices{kLost});
  EXPECT_EQ(play(10s), Notices{});
  relay("BLUETOOTH");
  EXPECT_EQ(play(3s), Notices{kBack});
  EXPECT_EQ(play(10s), Notices{});
}

TEST_F(RelayNoticesTest, AKilledRelaysFileGoesStale) {
  relay("USB");
  EXPECT_EQ(play(15s), Notices{});
  relay("");
  // Five seconds without a change, and the player long in control.
  EXPECT_EQ(play(4s), Notices{});
  EXPECT_EQ(play(3s), Notices{kNotRunning});
}

TEST_F(RelayNoticesTest, AFileLeftByAnEarlierRelayIsNotBelieved) {
  writeFile("DualSense/padrelay.state", "VERSION=1.0.0\nPAD=0\nLINK=NONE\n");
  EXPECT_EQ(play(12s), Notices{kNotRunning});
}

TEST_F(RelayNoticesTest, TheFailureNoticeGoesFirst) {
  game().weapon_in_hand = 0x169F59F7;  // a revolver: its wear setting is read
  setSetting("WeaponDegregationStiffness", "on");
  relay("NONE");
  const Notices failing = play(5s);
  ASSERT_EQ(failing.size(), 50U);
  EXPECT_EQ(failing.back(), "Fatal: invalid stoi argument, check the logs for more info.");
  setSetting("WeaponDegregationStiffness", "1");
  EXPECT_EQ(play(100ms), Notices{kNoPad});
}

TEST_F(RelayNoticesTest, SteamOnThePadIsNoNews) {
  relay("USB", "HOLDERS=steam\n");
  EXPECT_EQ(play(15s), Notices{});
  relay("RECONNECTING", "HOLDERS=remapper,Steam\n");
  EXPECT_EQ(play(3s), Notices{kLost});
  relay("BLUETOOTH", "HOLDERS=steam\n");
  EXPECT_EQ(play(15s), Notices{kBack});
}

TEST_F(RelayNoticesTest, AnotherProgramOnTheTriggersIsToldOnceAGame) {
  relay("USB", "TRIGGERS_CONTESTED=1\n");
  EXPECT_EQ(play(5s), Notices{kContested});
  EXPECT_EQ(play(10s), Notices{});
  // The contest ends and comes back, across a loss of the pad.
  relay("USB");
  EXPECT_EQ(play(3s), Notices{});
  relay("RECONNECTING", "TRIGGERS_CONTESTED=1\n");
  EXPECT_EQ(play(3s), Notices{kLost});
  relay("USB", "TRIGGERS_CONTESTED=1\n");
  EXPECT_EQ(play(10s), Notices{kBack});
}

TEST_F(RelayNoticesTest, NewsOfThePadComesOneALookAfterTheLinkAndOnlyWhileThePadIsThere) {
  relay("RECONNECTING", "BATTERY=4\nCHARGE=DISCHARGING\n");
  EXPECT_EQ(play(5s), Notices{kLost});
  relay("USB", "BATTERY=4\nCHARGE=DISCHARGING\nTRIGGERS_CONTESTED=1\n");
  EXPECT_EQ(play(5s), (Notices{kBack, kContested, "DualSense: battery low (4%)"}));
  EXPECT_EQ(play(10s), Notices{});
}

TEST_F(RelayNoticesTest, ALowBatteryWaitsForAFailingPassAndGoesByTheLastLook) {
  game().weapon_in_hand = 0x169F59F7;  // a revolver: its wear setting is read
  setSetting("WeaponDegregationStiffness", "on");
  relay("USB", "BATTERY=6\nCHARGE=DISCHARGING\n");
  EXPECT_EQ(play(5s).back(), "Fatal: invalid stoi argument, check the logs for more info.");
  relay("USB", "BATTERY=6\nCHARGE=CHARGING\n");
  EXPECT_EQ(play(3s).back(), "Fatal: invalid stoi argument, check the logs for more info.");
  setSetting("WeaponDegregationStiffness", "1");
  EXPECT_EQ(play(5s), Notices{});
  // Discharging again while the passes fail: told once they pass.
  setSetting("WeaponDegregationStiffness", "on");
  relay("USB", "BATTERY=5\nCHARGE=DISCHARGING\n");
  EXPECT_EQ(play(3s).back(), "Fatal: invalid stoi argument, check the logs for more info.");
  setSetting("WeaponDegregationStiffness", "1");
  EXPECT_EQ(play(3s), Notices{"DualSense: battery low (5%)"});
}

// A game with a relay that has the pad over USB: its state file's other lines for a few seconds at
// a time, and the notices meanwhile.
struct BatteryStep {
  const char* lines;
  Notices notices;
};

struct BatteryCase {
  const char* name;
  std::vector<BatteryStep> steps;
};

class BatteryNoticeTest : public RelayNoticesTest,
                          public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryNoticeTest, ToldOncePerFallWhileNotCharging) {
  for (const BatteryStep& step : GetParam().steps) {
    relay("USB", step.lines);
    EXPECT_EQ(play(4s), step.notices) << step.lines;
  }
}

constexpr char kLow10[] = "DualSense: battery low (10%)";
constexpr char kLow8[] = "DualSense: battery low (8%)";

INSTANTIATE_TEST_SUITE_P(
    Falls, BatteryNoticeTest,
    ::testing::Values(BatteryCase{"OnceAtTenPercentAndNotAsItFallsFurther",
                                  {{"BATTERY=11\nCHARGE=DISCHARGING\n", {}},
                                   {"BATTERY=10\nCHARGE=DISCHARGING\n", {kLow10}},
                                   {"BATTERY=9\nCHARGE=DISCHARGING\n", {}},
                                   {"BATTERY=0\nCHARGE=DISCHARGING\n", {}}}},
                      BatteryCase{"AgainAfterARecharge",
                                  {{"BATTERY=8\nCHARGE=DISCHARGING\n", {kLow8}},
                                   {"BATTERY=8\nCHARGE=CHARGING\n", {}},
                                   {"BATTERY=8\nCHARGE=DISCHARGING\n", {kLow8}},
                                   {"BATTERY=100\nCHARGE=FULL\n", {}},
                                   {"BATTERY=60\nCHARGE=DISCHARGING\n", {}},
                                   {"BATTERY=10\nCHARGE=DISCHARGING\n", {kLow10}}}},
                      BatteryCase{"AgainAfterItWasSeenAboveTenPercent",
                                  {{"BATTERY=10\nCHARGE=NOT_CHARGING\n", {kLow10}},
                                   {"BATTERY=11\nCHARGE=NOT_CHARGING\n", {}},
                                   {"BATTERY=10\nCHARGE=NOT_CHARGING\n", {kLow10}}}},
                      BatteryCase{
                          "NotWhileCharging",
                          {{"BATTERY=5\nCHARGE=CHARGING\n", {}},
                           {"BATTERY=5\nCHARGE=FULL\n", {}},
                           {"BATTERY=5\nCHARGE=NOT_CHARGING\n", {"DualSense: battery low (5%)"}}}},
                      BatteryCase{"NotUntilTheRelayHasHeardTheBattery",
                                  {{"", {}},
                                   {"BATTERY=5\n", {}},
                                   {"BATTERY=5\nCHARGE=UNKNOWN\n", {}},
                                   {"BATTERY=-5\nCHARGE=DISCHARGING\n", {}},
                                   {"BATTERY=5%\nCHARGE=DISCHARGING\n", {}},
                                   {"CHARGE=DISCHARGING\n", {}}}}),
    [](const ::testing::TestParamInfo<BatteryCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(RelayNoticesTest, LinkNoticesZeroKeepsThemAllOff) {
  setSetting("LinkNotices", "0");
  EXPECT_EQ(play(15s), Notices{});
  relay("NONE");
  EXPECT_EQ(play(5s), Notices{});
  relay("USB", "BATTERY=3\nCHARGE=DISCHARGING\nTRIGGERS_CONTESTED=1\n");
  EXPECT_EQ(play(10s), Notices{});
}

}  // namespace
}  // namespace plugin_test
