// An interrupt at each stage of the real padrelay's start-up, on the virtual pad: while no pad can
// be opened, while it waits for the status file, just after it found the file and before its first
// effects. Each ends with status 0 and "Closing"; once the pad was open, the last report it got
// turns both triggers off and releases the light bar. (The early-signal, retry-wait SIGINT and
// during-passes cases live in relay_fault_test and relay_e2e_test.)

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>

#include "relay_fixture.hpp"
#include "relay_process.hpp"

namespace {

using namespace relay_e2e;

enum class Stage { NoPad, WaitingForStatusFile, StatusFileJustFound };

struct StageCase {
  const char* name;
  Stage stage;
  int sig;
};

class StartUpInterrupt : public RelayTest, public testing::WithParamInterface<StageCase> {};

TEST_P(StartUpInterrupt, ClosesCleanlyAndLeavesThePadReleased) {
  const StageCase& c = GetParam();
  switch (c.stage) {
    case Stage::NoPad:
      write_status(ok_status("GUN_MANUAL"));
      start("usb", false);
      ASSERT_TRUE(wait_line("retrying in 5 seconds"));
      break;
    case Stage::WaitingForStatusFile:
      start();
      ASSERT_TRUE(wait_line("expected path: inputs.dat"));
      break;
    case Stage::StatusFileJustFound:
      start();
      ASSERT_TRUE(wait_line("expected path: inputs.dat"));
      // The cannon's effect, so that a pass that got through before the signal shows.
      write_status(ok_status("CANNON", 0, 0.5, "2"));
      ASSERT_TRUE(wait_prefix("input file found at: "));
      break;
  }
  interrupt_and_expect_clean_exit(c.sig);

  const bool opened = c.stage != Stage::NoPad;
  EXPECT_EQ(count_line("DualSense initialized"), opened ? 1U : 0U);
  if (!opened) {
    EXPECT_EQ(count_events("report"), 0U);
    return;
  }
  const std::optional<PadState> last = last_state();
  ASSERT_TRUE(last.has_value()) << "the pad got no report";
  EXPECT_EQ(last->right, trigger(kOff)) << show(*last);
  EXPECT_EQ(last->left, trigger(kOff)) << show(*last);
  EXPECT_EQ(last->bar, BarControl::Released) << show(*last);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, StartUpInterrupt,
    testing::Values(
        // SIGINT with no pad is InterruptWhileNoPadIsPresentEndsTheRetryWaitAtOnce.
        StageCase{"NoPadSigterm", Stage::NoPad, SIGTERM},
        StageCase{"NoPadSighup", Stage::NoPad, SIGHUP},
        StageCase{"WaitingSigint", Stage::WaitingForStatusFile, SIGINT},
        StageCase{"WaitingSigterm", Stage::WaitingForStatusFile, SIGTERM},
        StageCase{"WaitingSighup", Stage::WaitingForStatusFile, SIGHUP},
        StageCase{"JustFoundSigint", Stage::StatusFileJustFound, SIGINT},
        StageCase{"JustFoundSigterm", Stage::StatusFileJustFound, SIGTERM},
        StageCase{"JustFoundSighup", Stage::StatusFileJustFound, SIGHUP}),
    [](const testing::TestParamInfo<StageCase>& param) { return std::string(param.param.name); });

}  // namespace
