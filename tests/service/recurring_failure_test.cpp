#include "console/recurring_failure.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "log_capture.hpp"
#include "manual_clock.hpp"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

struct Flapping {
  LogCapture capture;
  ManualClock clock;
  RecurringFailure failure{capture.log, RecurringFailure::kOnceAMinute};

  void failing() { failure.failing("gone", clock.now()); }
  void fine() { failure.fine("back", clock.now()); }
};

TEST(RecurringFailure, AFailureThatStaysIsLoggedOnceAtItsStartAndEnd) {
  Flapping f;
  f.fine();
  for (int pass = 0; pass < 100; ++pass) {
    f.clock.advance(1s);
    f.failing();
  }
  f.fine();
  f.fine();
  EXPECT_EQ(f.capture.lines(), (Lines{"gone", "back"}));
}

// Swapped back and forth on every pass for two minutes: a few lines, each count in the next one,
// and the last word always right about the state.
TEST(RecurringFailure, FlappingIsCountedAndTheLastLineTellsTheState) {
  Flapping f;
  for (int pass = 0; pass < 12000; ++pass) {
    f.clock.advance(10ms);
    if (pass % 2 == 0) {
      f.failing();
    } else {
      f.fine();
    }
  }
  EXPECT_EQ(f.capture.lines(),
            (Lines{"gone", "back",
                   "gone (it failed and recovered 2999 more times in the last minute)", "back"}));
  // It stays failing: said within the minute after the last line, with what came and went.
  for (int pass = 0; pass < 100; ++pass) {
    f.clock.advance(1s);
    f.failing();
  }
  EXPECT_EQ(f.capture.lines().back(),
            "gone (it failed and recovered 2999 more times in the last minute)");
}

TEST(RecurringFailure, CountsOfFlappingThatStoppedComeWithTheNextGoodPassAMinuteOn) {
  Flapping f;
  f.failing();
  f.fine();
  f.failing();
  f.fine();
  EXPECT_EQ(f.capture.lines(), (Lines{"gone", "back"}));
  f.clock.advance(1min);
  f.fine();
  EXPECT_EQ(
      f.capture.lines(),
      (Lines{"gone", "back", "back (it failed and recovered 1 more times in the last minute)"}));
}

}  // namespace
