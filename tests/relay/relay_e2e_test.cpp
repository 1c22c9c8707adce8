// End-to-end tests of the real, unchanged padrelay binary on the virtual pad: the program runs in a
// folder of its own, and everything is judged from the outside (its console, padrelay.log, the exit
// status and the reports the pad decoded). The tests it shares with padrelay.exe under Wine are in
// relay_shared_test.cpp.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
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

INSTANTIATE_TEST_SUITE_P(Modes, Effects,
                         testing::Combine(testing::Values(Link{"usb", ""}, Link{"bluetooth", ""}),
                                          testing::ValuesIn(effect_cases())),
                         [](const testing::TestParamInfo<std::tuple<Link, EffectCase>>& param) {
                           return std::string(std::get<0>(param.param).bus) + "_" +
                                  std::get<1>(param.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(UnnamedBus, Effects,
                         testing::Combine(testing::Values(Link{"usb", "", "wine"},
                                                          Link{"bluetooth", "", "wine"},
                                                          Link{"bluetooth", "edge", "wine"}),
                                          testing::Values(effect_case("GunManualHalfStiff"))),
                         [](const testing::TestParamInfo<std::tuple<Link, EffectCase>>& param) {
                           const Link& link = std::get<0>(param.param);
                           return std::string(link.bus) + (*link.product ? "_edge" : "") + "_" +
                                  std::get<1>(param.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Edge, Effects,
                         testing::Combine(testing::Values(Link{"usb", "edge"},
                                                          Link{"bluetooth", "edge"}),
                                          testing::Values(effect_case("GunManualHalfStiff"))),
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

// ---------------------------------------------------------------------------------------------------
// No pad at the start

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

  // The plug-in's way, a thousand times a second for three seconds, while the relay polls. The
  // writer notes its longest stall between the truncating open and the close: the relay believes
  // an empty file that stays untouched for a second, so a loaded machine that holds the writer up
  // that long may show the triggers Off.
  int writes = 0;
  std::chrono::steady_clock::duration longest_hold{};
  std::thread writer([&] {
    auto next = std::chrono::steady_clock::now();
    const auto end = next + 3s;
    for (; std::chrono::steady_clock::now() < end; ++writes) {
      const auto opening = std::chrono::steady_clock::now();
      write_status(writes % 2 == 0 ? b : a);
      longest_hold = std::max(longest_hold, std::chrono::steady_clock::now() - opening);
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
  const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest_hold).count();
  if (longest_hold < 1s) {
    EXPECT_EQ(turned_off, 0U) << "reports with a trigger Off, as if the file were empty, while the "
                              << "writer left it empty " << held_ms << " ms at most; " << first_off;
  }
  EXPECT_EQ(mixed, 0U) << "reports mixing one content's effect with the other's force; "
                       << first_mixed;
  EXPECT_GT(seen_b, 0U);
  EXPECT_EQ(count_prefix("failed to parse input"), 0U);
  EXPECT_EQ(count_prefix("failed to handle controller"), 0U);
  std::cout << writes << " rewrites (the longest held " << held_ms << " ms), "
            << (all.size() - settled) << " reports (" << seen_a << " A, " << seen_b << " B)\n";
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
