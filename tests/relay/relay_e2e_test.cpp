// End-to-end tests of the real, unchanged padrelay binary on the virtual pad: the program runs in a
// folder of its own, and everything is judged from the outside (its console, padrelay.log, the exit
// status and the reports the pad decoded).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.hpp"
#include "relay_process.hpp"
#include "trace.hpp"

namespace {

using namespace relay_e2e;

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
  ASSERT_GE(all.size(), next + 3);
  EXPECT_EQ(all[next], "waiting for input file to appear...");
  EXPECT_EQ(all[next + 1], expected);
  EXPECT_EQ(all[next + 2], found);

  interrupt_and_expect_clean_exit();
  // Every message also went to the console, in the same order.
  const std::string console = relay_->console();
  std::size_t at = 0;
  for (const auto& line : lines()) {
    at = console.find(line, at);
    EXPECT_NE(at, std::string::npos) << "console lacks: " << line;
    if (at == std::string::npos) break;
  }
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

TEST_F(RelayTest, StatusPathNamingAFolderIsWaitedFor) {
  fs::create_directories(work() / "inputs.dat");
  start();
  ASSERT_TRUE(wait_line("expected path: inputs.dat"));
  // Give a wrong relay the time to take the folder for the file.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count_prefix("input file found at: "), 0U);
  EXPECT_TRUE(relay_->running());
  fs::remove(work() / "inputs.dat");
  write_status(ok_status("LASSO_ATTACHED"));
  ASSERT_TRUE(wait_line("input file found at: inputs.dat"));
  EXPECT_TRUE(reaches({.right = trigger(kRigid, {0, 190})}));
  interrupt_and_expect_clean_exit();
}

TEST_F(RelayTest, LogFileThatCannotBeCreatedGoesToTheConsoleOnly) {
  fs::create_directories(work() / "padrelay.log");
  write_status(ok_status("GUN_COCK", 0.5));
  start();
  EXPECT_TRUE(reaches({.right = trigger(kPulse, {0, 30})}));
  relay_->signal(SIGINT);
  const auto status = relay_->wait_exit(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  const auto console = vds::split_lines(relay_->console());
  ASSERT_FALSE(console.empty());
  EXPECT_TRUE(console[0].starts_with("cannot create padrelay.log: ")) << console[0];
  EXPECT_NE(std::find(console.begin(), console.end(), "DualSense initialized"), console.end());
  EXPECT_NE(std::find(console.begin(), console.end(), "input file found at: inputs.dat"),
            console.end());
  EXPECT_EQ(console.back(), "Closing");
}

// ---------------------------------------------------------------------------------------------------
// Effects: one snapshot of the status file, read by a fresh relay, as the pad sees it.

struct EffectCase {
  const char* name;
  std::string status;
  Want want;
};

struct Link {
  const char* bus;
  const char* product;
  // VDS_STACK: "wine" names no bus and counts every write one byte short, as Wine's HID stack
  // does for a Windows program; the pad's own reports must then tell the link.
  const char* stack = "";
};

class Effects : public RelayTest,
                public testing::WithParamInterface<std::tuple<Link, EffectCase>> {};

TEST_P(Effects, StatusFileBecomesTriggersAndColour) {
  const auto& [link, c] = GetParam();
  write_status(c.status);
  if (*link.stack != '\0') options_.extra_env.push_back({"VDS_STACK", link.stack});
  start(link.bus, true, link.product);
  EXPECT_TRUE(reaches(c.want));
  EXPECT_EQ(count_events("reject"), 0U);
  EXPECT_EQ(count_prefix("failed to"), 0U);
  interrupt_and_expect_clean_exit();
}

const EffectCase kEffectCases[] = {
    // In mode OFF the left trigger first takes its Rigid effect (slot 1 = 50), then the reset's
    // Off.
    {"Off",
     ok_status("OFF"),
     {trigger(kOff), trigger(kOff, {0, 50}), Rgb{0, 110, 0}, BarControl::Host}},
    {"GunManualHalfStiff",
     ok_status("GUN_MANUAL", 0.5),
     {trigger(kPulse, {0, 135}), trigger(kRigid, {0, 50}), Rgb{0, 110, 0}, BarControl::Host}},
    {"GunManualLeftRigidAB",
     ok_status("GUN_MANUAL", 0, 1, "2"),
     {trigger(kPulse, {0, 90}), trigger(kRigidAB, {255, 90})}},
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
};

INSTANTIATE_TEST_SUITE_P(Modes, Effects,
                         testing::Combine(testing::Values(Link{"usb", ""}, Link{"bluetooth", ""}),
                                          testing::ValuesIn(kEffectCases)),
                         [](const testing::TestParamInfo<std::tuple<Link, EffectCase>>& param) {
                           return std::string(std::get<0>(param.param).bus) + "_" +
                                  std::get<1>(param.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(UnnamedBus, Effects,
                         testing::Combine(testing::Values(Link{"usb", "", "wine"},
                                                          Link{"bluetooth", "", "wine"},
                                                          Link{"bluetooth", "edge", "wine"}),
                                          testing::Values(kEffectCases[1])),
                         [](const testing::TestParamInfo<std::tuple<Link, EffectCase>>& param) {
                           const Link& link = std::get<0>(param.param);
                           return std::string(link.bus) + (*link.product ? "_edge" : "") + "_" +
                                  std::get<1>(param.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Edge, Effects,
                         testing::Combine(testing::Values(Link{"usb", "edge"},
                                                          Link{"bluetooth", "edge"}),
                                          testing::Values(kEffectCases[1])),
                         [](const testing::TestParamInfo<std::tuple<Link, EffectCase>>& param) {
                           return std::string(std::get<0>(param.param).bus) + "_" +
                                  std::get<1>(param.param).name;
                         });

TEST_F(RelayTest, SlotsAndTriggersNotSetKeepTheirValues) {
  write_status(ok_status("GUN_MANUAL", 1));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 180})}));
  write_status(ok_status("MELEE"));
  EXPECT_TRUE(reaches({.right = trigger(kPulse, {0, 180}), .left = trigger(kRigid, {0, 10})}));
  write_status(ok_status("THROWABLE"));
  ASSERT_TRUE(reaches({.right = trigger(kPulseA, {160, 30, 230})}));
  write_status(ok_status("GUN_AUTOMATIC"));
  EXPECT_TRUE(reaches({.right = trigger(kPulseB, {9, 190, 230})}));
  interrupt_and_expect_clean_exit();
}

// Settings.ini edited while the relay runs: the pad follows a new strength at once, and a new
// InputFilePath moves the relay to the status file there.
TEST_F(RelayTest, FollowsTheSettingsFileWhileItRuns) {
  vds::write_file(work() / "Settings.ini", "TriggerStrength=100\n");
  write_status(ok_status("LASSO_ATTACHED"));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kRigid, {0, 190}), .left = trigger(kRigid, {0, 50})}));

  vds::write_file(work() / "Settings.ini", "TriggerStrength=50\n");
  EXPECT_TRUE(reaches({.right = trigger(kRigid, {0, 95}), .left = trigger(kRigid, {0, 25})}));
  EXPECT_TRUE(wait_line("settings file reloaded"));

  const fs::path game = root_.path() / "game";
  fs::create_directories(game);
  vds::write_like_plugin(game / "inputs.dat", ok_status("THROWABLE"));
  vds::write_file(work() / "Settings.ini",
                  "TriggerStrength=50\nInputFilePath=" + game.generic_string() + "\n");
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
  interrupt_and_expect_clean_exit();
}

// A relay waiting for a status file in the wrong folder finds it once the player mends the path.
TEST_F(RelayTest, WaitingForTheStatusFileFollowsAMendedPath) {
  vds::write_file(work() / "Settings.ini", "InputFilePath=nowhere\n");
  write_status(ok_status("LASSO_ATTACHED"));
  start();
  ASSERT_TRUE(wait_line("expected path: nowhere/inputs.dat"));
  vds::write_file(work() / "Settings.ini", ";InputFilePath=nowhere\n");
  EXPECT_TRUE(wait_line("input file found at: inputs.dat"));
  EXPECT_TRUE(reaches({.right = trigger(kRigid, {0, 190})}));
  EXPECT_EQ(count_line("settings file reloaded"), 1U);
  interrupt_and_expect_clean_exit();
}

TEST_F(RelayTest, LightBarPulsesWithThePulseRate) {
  // Rate 2: a full cycle in about 2.5 s, from dark through full green.
  write_status(ok_status("OFF", 0, 1, "1", false, 2.0));
  start();
  std::set<int> greens;
  const bool saw_cycle = vds::wait_until([&] {
    for (const auto& s : reports()) {
      if (s.bar == BarControl::Host) greens.insert(s.rgb[1]);
    }
    return greens.contains(0) && *greens.rbegin() >= 105;
  });
  EXPECT_TRUE(saw_cycle) << "greens seen: " << greens.size();
  for (const auto& s : reports()) EXPECT_EQ(s.rgb[0], 0);  // health 1: green only
  interrupt_and_expect_clean_exit();
}

// ---------------------------------------------------------------------------------------------------
// Shutdown

struct StopCase {
  const char* name;
  int sig;
  const char* bus;
};

class Shutdown : public RelayTest, public testing::WithParamInterface<StopCase> {};

TEST_P(Shutdown, TurnsTriggersOffReleasesTheBarAndExitsZero) {
  write_status(ok_status("CANNON", 0, 0.5, "2"));
  start(GetParam().bus);
  ASSERT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 255}), .rgb = Rgb{55, 55, 0}}));
  interrupt_and_expect_clean_exit(GetParam().sig);
  const auto events = relay_->trace();
  std::optional<PadState> final_state;
  bool closed_after = false;
  for (const auto& e : events) {
    if (auto s = vds::state_of(e)) {
      final_state = s;
      closed_after = false;
    }
    if (e.ev == "close") closed_after = true;
  }
  ASSERT_TRUE(final_state.has_value());
  EXPECT_EQ(final_state->right, trigger(kOff)) << show(*final_state);
  EXPECT_EQ(final_state->left, trigger(kOff)) << show(*final_state);
  EXPECT_EQ(final_state->bar, BarControl::Released);
  EXPECT_TRUE(closed_after) << "the device was not closed after the last report";
  EXPECT_EQ(vds::split_lines(relay_->console()).back(), "Closing");
}

INSTANTIATE_TEST_SUITE_P(Signals, Shutdown,
                         testing::Values(StopCase{"SigintUsb", SIGINT, "usb"},
                                         StopCase{"SigtermUsb", SIGTERM, "usb"},
                                         // A terminal window closed.
                                         StopCase{"SighupUsb", SIGHUP, "usb"},
                                         StopCase{"SighupBluetooth", SIGHUP, "bluetooth"},
                                         StopCase{"SigintBluetooth", SIGINT, "bluetooth"},
                                         StopCase{"SigtermBluetooth", SIGTERM, "bluetooth"}),
                         [](const testing::TestParamInfo<StopCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(RelayTest, InterruptWhileNoPadIsPresentEndsTheRetryWaitAtOnce) {
  write_status(ok_status("GUN_MANUAL"));
  start("usb", false);
  ASSERT_TRUE(wait_line("retrying in 5 seconds"));
  EXPECT_EQ(count_prefix("failed to initialize controller: "), 1U);
  const auto before = std::chrono::steady_clock::now();
  relay_->signal(SIGINT);
  // Well inside the 5-second retry wait, even on a loaded machine.
  const auto status = relay_->wait_exit(4s);
  ASSERT_TRUE(status.has_value()) << "the interrupt did not end the retry wait";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
  EXPECT_EQ(lines().back(), "Closing");
  EXPECT_EQ(count_line("DualSense initialized"), 0U);
  EXPECT_EQ(count_events("report"), 0U);
}

TEST_F(RelayTest, PadThatAppearsLaterIsOpenedByTheRetry) {
  write_status(ok_status("GUN_MANUAL"));
  start("usb", false);
  relay_->deny_access();
  ASSERT_TRUE(vds::wait_until([&] { return count_line("retrying in 5 seconds") >= 2; }, 20s));
  relay_->plug(true);
  ASSERT_TRUE(vds::wait_until([&] { return count_line("DualSense initialized") == 1; }, 20s));
  EXPECT_TRUE(reaches({.right = trigger(kPulse, {0, 90})}));
  interrupt_and_expect_clean_exit();
}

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
  interrupt_and_expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(Links, Replug, testing::Values("usb", "bluetooth"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

// ---------------------------------------------------------------------------------------------------
// The status file as the plug-in writes it: in place, a thousand times a second.

TEST_F(RelayTest, TornWritesNeverShowAnEffectNobodyAskedFor) {
  // Both contents set only slot 1 of the right trigger, so every state in between is one of two.
  const std::string a = ok_status("GUN_MANUAL", 0, 1.0);
  const std::string b = ok_status("LASSO_ATTACHED", 0, 0.5);
  const PadState state_a{
      trigger(kPulse, {0, 90}), trigger(kRigid, {0, 50}), {0, 110, 0}, BarControl::Host};
  const PadState state_b{
      trigger(kRigid, {0, 190}), trigger(kRigid, {0, 50}), {55, 55, 0}, BarControl::Host};
  write_status(a);
  start();
  ASSERT_TRUE(reaches({state_a.right, state_a.left, state_a.rgb, state_a.bar}));
  const std::size_t settled = reports().size();

  // The plug-in's way, a thousand times a second for three seconds, while the relay polls.
  int writes = 0;
  std::thread writer([&] {
    auto next = std::chrono::steady_clock::now();
    const auto end = next + 3s;
    for (; std::chrono::steady_clock::now() < end; ++writes) {
      write_status(writes % 2 == 0 ? b : a);
      next += 1ms;
      std::this_thread::sleep_until(next);
    }
  });
  writer.join();
  write_status(b);
  ASSERT_TRUE(reaches({state_b.right, state_b.left, state_b.rgb, state_b.bar}));

  // Every report after the start must carry A or B. Two ways to fail, told apart: a trigger turned
  // Off (an empty read believed), or one content's effect with the other's force (a report sent in
  // the middle of a pass's setter calls).
  const auto all = reports();
  std::size_t seen_a = 0, seen_b = 0, turned_off = 0, mixed = 0;
  std::string first_off, first_mixed;
  for (std::size_t i = settled; i < all.size(); ++i) {
    const bool is_a = all[i] == state_a, is_b = all[i] == state_b;
    seen_a += is_a ? 1U : 0U;
    seen_b += is_b ? 1U : 0U;
    if (is_a || is_b) continue;
    const bool off = all[i].right.mode == kOff || all[i].left.mode == kOff;
    (off ? turned_off : mixed) += 1;
    std::string& example = off ? first_off : first_mixed;
    if (example.empty()) example = "report " + std::to_string(i) + ": " + show(all[i]);
  }
  EXPECT_EQ(turned_off, 0U) << "reports with a trigger Off, as if the file were empty; "
                            << first_off;
  EXPECT_EQ(mixed, 0U) << "reports mixing one content's effect with the other's force; "
                       << first_mixed;
  EXPECT_GT(seen_b, 0U);
  EXPECT_EQ(count_prefix("failed to parse input"), 0U);
  EXPECT_EQ(count_prefix("failed to handle controller"), 0U);
  std::cout << writes << " rewrites, " << (all.size() - settled) << " reports (" << seen_a << " A, "
            << seen_b << " B)\n";
  interrupt_and_expect_clean_exit();
}

// ---------------------------------------------------------------------------------------------------
// Bad status files while polling: the relay keeps running and says what happened.

TEST_F(RelayTest, EmptyStatusFileTurnsTriggersOffAndKeepsTheColour) {
  write_status(ok_status("GUN_MANUAL", 0, 0.5));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90}), .rgb = Rgb{55, 55, 0}}));
  write_status("");
  // The reset sets only slot 0: slot 1 keeps its force.
  EXPECT_TRUE(reaches(
      {.right = trigger(kOff, {0, 90}), .left = trigger(kOff, {0, 50}), .rgb = Rgb{55, 55, 0}}));
  interrupt_and_expect_clean_exit();
}

TEST_F(RelayTest, BinaryStatusFileFailsTheStepOnceAndKeepsEffects) {
  write_status(ok_status("GUN_COCK"));
  start();
  const Want held{.right = trigger(kPulse, {0, 20}), .left = trigger(kRigid, {0, 50})};
  ASSERT_TRUE(reaches(held));
  std::string blob;
  for (int i = 0; i < 600; ++i) {
    const auto byte = static_cast<char>((i * 37 + 11) % 256);
    blob += byte == '=' ? '\x01' : byte;
  }
  write_status(blob);
  ASSERT_TRUE(wait_line("waiting for recovery..."));
  EXPECT_EQ(count_prefix("failed to handle controller: "), 1U);
  EXPECT_GT(count_prefix("failed to parse input on line: "), 0U);
  EXPECT_TRUE(relay_->running());
  EXPECT_TRUE(reaches(held));
  // The first good pass ends the failing state; a new failure is logged again.
  write_status(ok_status("LASSO_ATTACHED"));
  ASSERT_TRUE(reaches({.right = trigger(kRigid, {0, 190})}));
  write_status("MODE=GUN_MANUAL\nSTIFFNESS=inf\n");
  ASSERT_TRUE(vds::wait_until([&] { return count_prefix("failed to handle controller: ") == 2; }));
  // Pulse is set before STIFFNESS is read; slot 1 keeps its value.
  EXPECT_TRUE(reaches({.right = trigger(kPulse, {0, 190})}));
  interrupt_and_expect_clean_exit();
}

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
  interrupt_and_expect_clean_exit();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StatusFileLoss,
    testing::Values(LossCase{"Deleted", [](const fs::path& p) { fs::remove(p); }},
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

// ---------------------------------------------------------------------------------------------------
// The status line on a terminal

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(RelayTest, TerminalShowsALiveStatusLineThatNeverReachesTheLog) {
  options_.stdout_to_terminal = true;
  write_status(ok_status("GUN_MANUAL", 0, 1, "1", false, 2.0));
  auto& relay = start();
  auto shows = [&](std::string_view part) {
    return vds::wait_until([&] { return relay.terminal().find(part) != std::string::npos; });
  };
  // Nothing has changed the file since the start: the game is not known to be feeding it yet.
  ASSERT_TRUE(shows("waiting for the game | pad USB | L rigid 0/50 | R pulse"));
  EXPECT_TRUE(shows("light 0,110,0 pulsing 0.40 Hz"));

  // The plug-in's heartbeat, then another mode.
  write_status(ok_status("GUN_MANUAL", 0, 1, "1", false, 2.0));
  ASSERT_TRUE(shows("game live | pad USB"));
  write_status(ok_status("OFF", 0, 0.5, "1", false, 0.0));
  ASSERT_TRUE(shows("game live | pad USB | L off | R off | light 55,55,0\x1b[K"));
  // No writes for a few seconds: the game has gone quiet.
  const auto quiet_since = relay.terminal().size();
  ASSERT_TRUE(vds::wait_until([&] {
    return relay.terminal().find("waiting for the game", quiet_since) != std::string::npos;
  }));

  interrupt_and_expect_clean_exit();
  const std::string screen = relay.terminal();
  // Log lines still come whole, each on a line of its own, and the line is gone at the end.
  EXPECT_NE(screen.find("input file found at: inputs.dat\r\n"), std::string::npos) << screen;
  EXPECT_TRUE(screen.ends_with("\r\x1b[KClosing\r\n")) << screen;
  // The pulse steps 400 times a second; the line changed only with the game.
  EXPECT_LE(count_of(screen, "\x1b[K"), 20u) << screen;
  const std::string log = relay.log();
  for (const char* part : {"waiting for the game", "game live", "\x1b", "\r"}) {
    EXPECT_EQ(log.find(part), std::string::npos) << part << " in " << log;
  }
}

TEST_F(RelayTest, ConsoleThatIsNoTerminalGetsLogLinesOnly) {
  write_status(ok_status("GUN_MANUAL", 0, 1, "1", false, 2.0));
  auto& relay = start();
  ASSERT_TRUE(wait_prefix("input file found at:"));
  write_status(ok_status("OFF", 0, 0.5));
  ASSERT_TRUE(reaches({.rgb = Rgb{55, 55, 0}}));
  interrupt_and_expect_clean_exit();
  EXPECT_EQ(relay.console(), relay.log());
}
