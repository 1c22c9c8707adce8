// The Windows padrelay under Wine, end to end (relay_wine.cpp starts and ends it): beside the tests
// it shares with the native relay (relay_shared_test.cpp), one relay led through every effect in
// turn, the folder change notification that wakes it, and one relay per folder across the two
// worlds, with the native padrelay beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.hpp"
#include "relay_process.hpp"
#include "trace.hpp"

namespace {

using namespace relay_e2e;

// The relay's Windows process id, from the pad's first trace line.
std::string windows_pid_of(const vds::RelayProcess& relay) {
  for (const auto& e : relay.trace()) {
    if (e.ev == "init") return e.get("pid");
  }
  return {};
}

// A trigger as an effect sets it: its mode, and the forces it names (a zero is left unchecked,
// since the slots an effect does not set keep what the effect before put there).
bool sets(const TriggerState& got, const TriggerState& want) {
  if (got.mode != want.mode) return false;
  for (std::size_t i = 0; i < want.params.size(); ++i) {
    if (want.params[i] != 0 && got.params[i] != want.params[i]) return false;
  }
  return true;
}

bool sets(const PadState& got, const Want& want) {
  return (!want.right || sets(got.right, *want.right)) &&
         (!want.left || sets(got.left, *want.left)) && (!want.rgb || got.rgb == *want.rgb) &&
         (!want.bar || got.bar == *want.bar);
}

// ---------------------------------------------------------------------------------------------------
// Effects: one relay, the status file rewritten mode after mode; each rewrite wakes it through the
// folder notification.

class Effects : public RelayTest, public testing::WithParamInterface<const char*> {};

TEST_P(Effects, EveryModeReachesThePad) {
  write_status(ok_status("OFF"));
  start(GetParam());
  ASSERT_TRUE(wait_line("input file found at: inputs.dat"));
  for (const EffectCase& c : effect_cases()) {
    write_status(c.status);
    EXPECT_TRUE(reaches_state([&](const PadState& s) { return sets(s, c.want); })) << c.name;
  }
  EXPECT_EQ(count_events("reject"), 0U);
  EXPECT_EQ(count_prefix("failed to"), 0U);
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(Links, Effects, testing::ValuesIn(kLinks), link_name);

// ---------------------------------------------------------------------------------------------------
// The folder change notification

class WineRelay : public RelayTest {};

TEST_F(WineRelay, RewriteWakesTheRelayThroughTheFolderNotification) {
  write_status(ok_status("GUN_MANUAL", 0));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90})}));
  // Without the notification only the safety pass (about once a second) would read the file, and
  // a rewrite would wait half a second on average; with it, a few milliseconds.
  constexpr int kRewrites = 20;
  std::vector<double> ms;
  for (int k = 0; k < kRewrites; ++k) {
    const int force = 100 + k;
    const double stiffness = (force - 90 + 0.5) / 90.0;
    std::this_thread::sleep_for(137ms);  // out of step with the safety pass
    const std::uint64_t written =
        vds::write_like_plugin(relay_->status_path(), ok_status("GUN_MANUAL", stiffness));
    ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, static_cast<std::uint8_t>(force)})}));
    for (const auto& e : relay_->trace()) {
      const auto s = vds::state_of(e);
      if (s && e.t_us >= written && s->right.params[1] == force) {
        ms.push_back(static_cast<double>(e.t_us - written) / 1000.0);
        break;
      }
    }
  }
  ASSERT_EQ(ms.size(), static_cast<std::size_t>(kRewrites));
  std::sort(ms.begin(), ms.end());
  std::cout << "rewrite to report under Wine: median " << ms[ms.size() / 2] << " ms, max "
            << ms.back() << " ms\n";
  // Loose on purpose (a busy machine may hold a few up): most must come well before a safety pass.
  const auto prompt = std::count_if(ms.begin(), ms.end(), [](double v) { return v < 300.0; });
  EXPECT_GE(prompt, kRewrites * 3 / 4);
  interrupt_and_expect_orderly_end();
}

// ---------------------------------------------------------------------------------------------------
// One relay per game folder, whichever world each runs in: the native padrelay and padrelay.exe
// under Wine in one folder, each with a runtime folder of its own, so that only the folder's lock
// can stop the second. The second leaves, naming the first, and the first goes on.

class OneRelayPerFolder : public RelayTest {
 protected:
  std::unique_ptr<vds::RelayProcess> native_relay() {
    vds::RelaySetup setup;
    setup.program = PADRELAY_PATH;
    setup.pad_dir = VDS_LIBRARY_DIR;
    setup.work_dir = work();
    return std::make_unique<vds::RelayProcess>(setup, native_root_.path());
  }

  vds::TempDir native_root_;
};

TEST_F(OneRelayPerFolder, PadrelayExeLeavesWhereTheNativeRelayRuns) {
  write_status(ok_status("GUN_MANUAL"));
  const auto native = native_relay();
  native->start();
  ASSERT_TRUE(vds::wait_until([&] {
    return native->log().find("input file found at: inputs.dat") != std::string::npos;
  })) << native->log();

  start();
  const auto status = relay_->wait_exit(relay_under_test().patience);
  ASSERT_TRUE(status.has_value()) << "padrelay.exe ran beside the native relay";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(relay_->console().find("another padrelay is already running (padrelay, pid " +
                                   std::to_string(native->pid()) + ", in " + work().string() +
                                   "); only one can drive the pad, so this one stops."),
            std::string::npos)
      << relay_->console();
  EXPECT_TRUE(native->running());
  native->signal(SIGINT);
  EXPECT_EQ(native->wait_exit(20s), std::optional<int>(0));
  EXPECT_EQ(native->log_lines().back(), "Closing") << "the log is the native relay's alone";
}

TEST_F(OneRelayPerFolder, TheNativeRelayLeavesWherePadrelayExeRuns) {
  write_status(ok_status("GUN_MANUAL"));
  start();
  ASSERT_TRUE(wait_line("input file found at: inputs.dat"));

  const auto native = native_relay();
  native->start();
  const auto status = native->wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the native relay ran beside padrelay.exe";
  EXPECT_EQ(*status, 1);
  const std::string said = native->console();
  EXPECT_NE(said.find("another padrelay is already running (padrelay.exe, pid " +
                      windows_pid_of(*relay_) + ", in "),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("; only one can drive the pad, so this one stops."), std::string::npos);
  EXPECT_TRUE(relay_->running());
  interrupt_and_expect_clean_exit();
}

}  // namespace
