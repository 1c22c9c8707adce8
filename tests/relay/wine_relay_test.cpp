// The Windows padrelay under Wine, end to end (relay_wine.cpp starts and ends it): beside the tests
// it shares with the native relay (relay_shared_test.cpp), one relay led through every effect in
// turn, and the folder change notification that wakes it.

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

}  // namespace
