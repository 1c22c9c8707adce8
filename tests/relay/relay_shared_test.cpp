// End-to-end tests every relay passes, the native padrelay (in relay_e2e_test) and padrelay.exe's
// Windows loop under Wine (in wine_relay_test), and the effect cases both lead a relay through.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.hpp"
#include "relay_process.hpp"

namespace relay_e2e {

std::span<const EffectCase> effect_cases() {
  static const EffectCase cases[] = {
      {"GunManualHalfStiff",
       ok_status("GUN_MANUAL", 0.5),
       {trigger(kPulse, {0, 135}), trigger(kRigid, {0, 50}), Rgb{0, 110, 0}, BarControl::Host}},
      {"GunCockLeftOff",
       ok_status("GUN_COCK", 0.5, 1, "0"),
       {trigger(kPulse, {0, 30}), trigger(kOff)}},
      {"Throwable",
       ok_status("THROWABLE", 0, 0.5),
       {trigger(kPulseA, {160, 30, 230}), trigger(kRigid, {0, 50}), Rgb{55, 55, 0}}},
      {"AutomaticPrepare",
       ok_status("GUN_AUTOMATIC_PREPARE", 0, 0.25),
       {trigger(kRigid, {30, 255}), std::nullopt, Rgb{82, 27, 0}}},
      {"Automatic",
       ok_status("GUN_AUTOMATIC", 0, 0),
       {trigger(kPulseB, {9, 190}), std::nullopt, Rgb{110, 0, 0}}},
      {"Cannon",
       ok_status("CANNON", 0, 1, "1", true),
       {trigger(kPulseA, {255, 200, 255}), std::nullopt, Rgb{255, 251, 0}}},
      {"Reload", ok_status("RELOAD"), {trigger(kOff), trigger(kRigid, {0, 50})}},
      // LEFT_TRIGGER_MODE 0 does not keep the left trigger off while fishing.
      {"FishingRod",
       ok_status("FISHING_ROD", 0, 1, "0"),
       {trigger(kPulse, {0, 30}), trigger(kRigid, {0, 50})}},
      {"Lasso", ok_status("LASSO_ATTACHED"), {trigger(kRigid, {0, 190}), trigger(kRigid, {0, 50})}},
      {"Melee", ok_status("MELEE", 0, 1, "2"), {std::nullopt, trigger(kRigid, {0, 10})}},
      {"Grapple", ok_status("GRAPPLE"), {std::nullopt, trigger(kRigid, {0, 120})}},
      {"GunManualLeftRigidAB",
       ok_status("GUN_MANUAL", 0, 1, "2"),
       {trigger(kPulse, {0, 90}), trigger(kRigidAB, {255, 90})}},
      // A force out of a slot's range is clamped, not wrapped.
      {"StiffnessOutOfRange", ok_status("GUN_MANUAL", 255), {trigger(kPulse, {0, 255})}},
      {"CarriageReturnLines",
       "MODE=GUN_COCK\rSTIFFNESS=1.000000\rPULSE_RATE=0.000000\rHEALTH=0.500000\r"
       "HEALTH_OVERPOWERED=0\rLEFT_TRIGGER_MODE=2",
       {trigger(kPulse, {0, 40}), trigger(kRigidAB, {255, 90}), Rgb{55, 55, 0}}},
      // Not numbers: health counts as 1, the pulse rate as 0 (steady full colour).
      {"NanAndInf",
       "MODE=GUN_COCK\nSTIFFNESS=0.5\nPULSE_RATE=inf\nHEALTH=nan\nHEALTH_OVERPOWERED=0\n"
       "LEFT_TRIGGER_MODE=1",
       {trigger(kPulse, {0, 30}), trigger(kRigid, {0, 50}), Rgb{0, 110, 0}}},
      // In mode OFF the left trigger first takes its Rigid effect (slot 1 = 50), then the reset's
      // Off.
      {"Off",
       ok_status("OFF"),
       {trigger(kOff), trigger(kOff, {0, 50}), Rgb{0, 110, 0}, BarControl::Host}},
  };
  return cases;
}

const EffectCase& effect_case(std::string_view name) {
  const auto cases = effect_cases();
  const auto found =
      std::find_if(cases.begin(), cases.end(), [&](const EffectCase& c) { return c.name == name; });
  if (found == cases.end()) throw std::invalid_argument("no effect case " + std::string(name));
  return *found;
}

namespace {

// ---------------------------------------------------------------------------------------------------
// Start-up

struct StartCase {
  const char* name;
  std::optional<std::string> settings;   // Settings.ini content; nullopt: no file
  const char* settings_line;             // the settings message expected (a prefix)
  std::vector<std::string> extra_lines;  // more messages expected after it (prefixes)
  const char* path;                      // the status file path the relay reports
};

class StartUp : public RelayTest, public testing::WithParamInterface<StartCase> {
  void prepare() override {
    if (GetParam().settings) vds::write_file(work() / "Settings.ini", *GetParam().settings);
  }
};

TEST_P(StartUp, MessagesInOrderThenWaitsForTheStatusFile) {
  const StartCase& c = GetParam();
  start();
  const std::string expected = std::string("expected path: ") + c.path;
  ASSERT_TRUE(wait_line(expected));
  fs::create_directories((work() / c.path).parent_path());
  vds::write_like_plugin(work() / c.path, ok_status("GUN_MANUAL", 0.5));
  const std::string found = std::string("input file found at: ") + c.path;
  ASSERT_TRUE(wait_line(found));
  EXPECT_TRUE(reaches({.right = trigger(kPulse, {0, 135})}));

  std::vector<std::string> want{"Initializaing", "DualSense initialized"};
  auto all = lines();
  ASSERT_GE(all.size(), 6U);
  EXPECT_EQ(all[0], want[0]);
  EXPECT_EQ(all[1], want[1]);
  EXPECT_TRUE(all[2].starts_with(c.settings_line)) << all[2];
  std::size_t next = 3;
  ASSERT_GE(all.size(), next + c.extra_lines.size());
  for (const auto& extra : c.extra_lines) {
    EXPECT_TRUE(all[next].starts_with(extra)) << all[next];
    ++next;
  }
  ASSERT_EQ(all.size(), next + 3);
  EXPECT_EQ(all[next], "waiting for input file to appear...");
  EXPECT_EQ(all[next + 1], expected);
  EXPECT_EQ(all[next + 2], found);

  interrupt_and_expect_orderly_end();
  // Every line of the log also went to the console, in the same order, and nothing else.
  EXPECT_EQ(vds::split_lines(relay_->console()), lines());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StartUp,
    testing::Values(
        StartCase{"NoSettingsFile",
                  std::nullopt,
                  "settings file was not found, using defaults",
                  {},
                  "inputs.dat"},
        // The plug-in would read the name "InputFilePath " here: the relay says so.
        StartCase{
            "InputFilePath",
            "; comment\nInputFilePath = data \n",
            "settings file found.",
            {"settings file line 2 \"InputFilePath = data \": padrelay sets \"InputFilePath\" "
             "to \"data\", while the plug-in sets \"InputFilePath \" to \" data \""},
            "data/inputs.dat"},
        // As a Windows editor writes it.
        StartCase{"CarriageReturnLineFeed",
                  "InputFilePath=data\r\n",
                  "settings file found.",
                  {},
                  "data/inputs.dat"},
        // The first line, with its mark, names no known setting; the second still counts.
        StartCase{"ByteOrderMark",
                  "\xEF\xBB\xBFInputFilePath=bom\nOther=1\n",
                  "settings file found.",
                  {"settings file starts with a byte-order mark"},
                  "inputs.dat"},
        StartCase{"OnlyBlanks", "   \n\t\n\n", "settings file found.", {}, "inputs.dat"},
        // A line without "=" ends the reading; the line after it is never read, though the plug-in
        // reads it.
        StartCase{"NoEquals",
                  "[General]\nInputFilePath=data\n",
                  "settings file found.",
                  {"failed to read settings file. ",
                   "settings file line 1 \"[General]\" has no \"=\": padrelay stops reading the "
                   "settings there, while the plug-in skips it as a comment or section heading and "
                   "reads the lines after it"},
                  "inputs.dat"}),
    [](const testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------------
// Following the files

// Settings.ini edited while the relay runs (with either line end, as a player's editor may write
// it): the pad follows a new strength at once, and a new InputFilePath moves the relay to the
// status file there. The first edit keeps the file's size and comes within a second of the relay's
// start: the relay must tell it by the file's time, to the system's finest unit.
TEST_F(RelayTest, FollowsTheSettingsFileWhileItRuns) {
  vds::write_file(work() / "Settings.ini", "TriggerStrength=100\r\n");
  write_status(ok_status("LASSO_ATTACHED"));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kRigid, {0, 190}), .left = trigger(kRigid, {0, 50})}));

  vds::write_file(work() / "Settings.ini", "TriggerStrength=50 \r\n");
  EXPECT_TRUE(reaches({.right = trigger(kRigid, {0, 95}), .left = trigger(kRigid, {0, 25})}));
  EXPECT_TRUE(wait_line("settings file reloaded"));

  const fs::path game = root_.path() / "game";
  fs::create_directories(game);
  vds::write_like_plugin(game / "inputs.dat", ok_status("THROWABLE"));
  vds::write_file(work() / "Settings.ini",
                  "TriggerStrength=50\r\nInputFilePath=" + game.generic_string() + "\r\n");
  EXPECT_TRUE(reaches({.right = trigger(kPulseA, {160, 30, 115})}));
  // The watch moved with it: a change there wakes the relay.
  vds::write_like_plugin(game / "inputs.dat", ok_status("CANNON"));
  EXPECT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 127})}));
  // The settings file, now in a folder of its own, is still followed.
  vds::write_file(work() / "Settings.ini",
                  "RightTriggerStrength=100\nInputFilePath=" + game.generic_string() + "\n");
  EXPECT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 255})}));
  EXPECT_EQ(count_line("settings file reloaded"), 3U);
  EXPECT_EQ(count_line("input file found at: " + game.generic_string() + "/inputs.dat"), 1U);
  interrupt_and_expect_orderly_end();
}

TEST_F(RelayTest, LightBarPulsesWithThePulseRate) {
  // Rate 2: a full cycle in about 2.5 s, from dark through full green.
  write_status(ok_status("OFF", 0, 1, "1", false, 2.0));
  start();
  std::set<int> greens;
  const bool saw_cycle = wait_for([&] {
    for (const auto& s : reports()) {
      if (s.bar == BarControl::Host) greens.insert(s.rgb[1]);
    }
    return greens.contains(0) && *greens.rbegin() >= 105;
  });
  EXPECT_TRUE(saw_cycle) << "greens seen: " << greens.size();
  EXPECT_GE(greens.size(), 10U) << "the colour jumps instead of pulsing";
  for (const auto& s : reports()) EXPECT_EQ(s.rgb[0], 0);  // health 1: green only
  interrupt_and_expect_orderly_end();
}

// ---------------------------------------------------------------------------------------------------
// Shutdown

class Shutdown : public RelayTest, public testing::WithParamInterface<StopCase> {};

TEST_P(Shutdown, TurnsTriggersOffReleasesTheBarAndExitsZero) {
  write_status(ok_status("CANNON", 0, 0.5, "2"));
  start(GetParam().bus);
  ASSERT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 255}), .rgb = Rgb{55, 55, 0}}));
  GetParam().stop(*relay_);
  expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(Signals, Shutdown, testing::ValuesIn(relay_under_test().stops),
                         [](const testing::TestParamInfo<StopCase>& param) {
                           return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------------------------------
// Losing the pad

class Replug : public RelayTest, public testing::WithParamInterface<const char*> {};

TEST_P(Replug, RestoresTheWholeStateAndSaysSoOnce) {
  write_status(ok_status("THROWABLE", 0, 0.25, "2"));
  start(GetParam());
  const Want before{trigger(kPulseA, {160, 30, 230}), trigger(kRigidAB, {255, 90}), Rgb{82, 27, 0},
                    BarControl::Host};
  ASSERT_TRUE(reaches(before));

  relay_->plug(false);
  ASSERT_TRUE(wait_line("DualSense disconnected, waiting for it to come back..."));
  // What changes while the pad is away reaches it when it is back.
  write_status(ok_status("LASSO_ATTACHED", 0, 0.25, "2"));
  relay_->plug(true);
  ASSERT_TRUE(wait_line("DualSense reconnected"));
  EXPECT_TRUE(reaches({trigger(kRigid, {160, 190, 230}), trigger(kRigidAB, {255, 90}),
                       Rgb{82, 27, 0}, BarControl::Host}));
  EXPECT_EQ(count_line("DualSense disconnected, waiting for it to come back..."), 1U);
  EXPECT_EQ(count_line("DualSense reconnected"), 1U);
  EXPECT_EQ(count_prefix("failed to handle controller: "), 0U);
  EXPECT_EQ(count_events("reject"), 0U);
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(Links, Replug, testing::ValuesIn(kLinks), link_name);

// ---------------------------------------------------------------------------------------------------
// The status file going away and coming back

struct LossCase {
  const char* name;
  void (*take_away)(const fs::path& status);
};

class StatusFileLoss : public RelayTest, public testing::WithParamInterface<LossCase> {};

TEST_P(StatusFileLoss, KeepsEffectsAndLogsGoingAndReturningOnce) {
  write_status(ok_status("CANNON", 0, 0.5));
  start();
  const Want held{.right = trigger(kPulseA, {255, 200, 255}), .rgb = Rgb{55, 55, 0}};
  ASSERT_TRUE(reaches(held));
  GetParam().take_away(relay_->status_path());
  ASSERT_TRUE(wait_prefix("input file cannot be read ("));
  // Several safety passes go by; none may log again or change the pad.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(count_prefix("input file cannot be read ("), 1U);
  for (const auto& line : lines()) {
    if (line.starts_with("input file cannot be read (")) {
      EXPECT_TRUE(line.ends_with("), keeping the last effects")) << line;
    }
  }
  EXPECT_TRUE(held.matches(*last_state()));
  EXPECT_TRUE(relay_->running());

  std::error_code ignored;
  fs::remove_all(relay_->status_path(), ignored);
  write_status(ok_status("GUN_AUTOMATIC", 0, 1));
  ASSERT_TRUE(wait_line("input file can be read again"));
  EXPECT_TRUE(reaches({.right = trigger(kPulseB, {9, 190, 255}), .rgb = Rgb{0, 110, 0}}));
  EXPECT_EQ(count_line("input file can be read again"), 1U);
  EXPECT_EQ(count_prefix("input file cannot be read ("), 1U);
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StatusFileLoss,
    testing::Values(LossCase{"Deleted", [](const fs::path& p) { fs::remove(p); }},
                    // The tests run as root, whom file modes do not stop: a folder in the file's
                    // place is what cannot be read.
                    LossCase{"ReplacedByAFolder",
                             [](const fs::path& p) {
                               fs::remove(p);
                               fs::create_directory(p);
                             }},
                    // 10 MB: far more than the plug-in ever writes.
                    LossCase{"TenMegabytes",
                             [](const fs::path& p) {
                               std::string big(10 * 1024 * 1024, 'x');
                               for (std::size_t i = 80; i < big.size(); i += 81) big[i] = '\n';
                               vds::write_like_plugin(p, big);
                             }}),
    [](const testing::TestParamInfo<LossCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace relay_e2e
