#include "effects/light_bar.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

LightBarLook look(double rate, double health, bool overpowered = false) {
  Status status;
  status.pulse_rate = rate;
  status.health = health;
  status.overpowered = overpowered;
  return light_bar_look(status);
}

// Pass n of a run that starts at some moment of the service's clock.
Clock::TimePoint pass(std::int64_t n) {
  return Clock::TimePoint(123'456ms) + std::chrono::milliseconds(n);
}

TEST(Pulse, OnePassShowsTheColourOfItsStartThenSteps) {
  const struct {
    const char* name;
    double rate;
    PulseState start;
    double health;
    bool overpowered;
    Color color;
    PulseState result;
  } cases[] = {
      {"health 1, full", 0, {0.2, 1}, 1.0, false, {0, 110, 0}, {1.0, 1}},
      {"health 0.5, full", 0, {0.2, 1}, 0.5, false, {55, 55, 0}, {1.0, 1}},
      {"health 0.25: each channel truncated on its own",
       0,
       {0.2, 1},
       0.25,
       false,
       {82, 27, 0},
       {1.0, 1}},
      {"health 0, full", 0, {0.2, 1}, 0.0, false, {110, 0, 0}, {1.0, 1}},
      {"overpowered, full", 0, {0.2, 1}, 0.3, true, {255, 251, 0}, {1.0, 1}},
      {"no pulse pins full brightness, direction kept",
       0,
       {0.37, -1},
       1.0,
       false,
       {0, 110, 0},
       {1.0, -1}},
      {"first pass after start", 1, {0.0, 1}, 1.0, false, {0, 0, 0}, {0.0004, 1}},
      {"turns below one step above 1",
       1,
       {1.0002, 1},
       1.0,
       false,
       {0, 110, 0},
       {1.0002 - 0.0004, -1}},
      {"turns up below 0", 0.5, {-0.0002, -1}, 0.6, false, {0, 0, 0}, {-0.0002 + 0.0004 * 0.5, 1}},
      {"no turn at 0 while brightening", 2, {0.0, 1}, 1.0, false, {0, 0, 0}, {0.0008, 1}},
      {"no turn at 1 while fading", 2, {1.0, -1}, 1.0, false, {0, 110, 0}, {1.0 - 0.0008, -1}},
      {"overpowered at half", 1, {0.5, 1}, 1.0, true, {127, 125, 0}, {0.5004, 1}},
      {"a full step beyond 1 stays in range",
       2,
       {1.0008, 1},
       1.0,
       true,
       {255, 251, 0},
       {1.0008 - 0.0008, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pulse pulse(c.start);
    EXPECT_EQ(pulse.color_at(pass(0), look(c.rate, c.health, c.overpowered)), c.color);
    EXPECT_DOUBLE_EQ(pulse.state().position, c.result.position);
    EXPECT_EQ(pulse.state().direction, c.result.direction);
  }
}

// Runs a pass every millisecond from `first` up to and including `last`.
Color every_pass(Pulse& pulse, const LightBarLook& at, std::int64_t first, std::int64_t last) {
  Color color;
  for (std::int64_t n = first; n <= last; ++n) color = pulse.color_at(pass(n), at);
  return color;
}

// A wake after n milliseconds shows what the n-th of n passes, one a millisecond, shows, exactly.
TEST(Pulse, AWakeMakesUpForThePassesSinceTheLast) {
  for (const double rate : {0.0, 0.2, 0.7, 1.0, 2.0}) {
    for (const PulseState start : {PulseState{0.0, 1}, PulseState{0.9, 1}, PulseState{0.05, -1}}) {
      Pulse woken(start);
      Pulse single(start);
      const LightBarLook shown = look(rate, 0.8);
      std::int64_t at = 0;
      woken.color_at(pass(at), shown);
      single.color_at(pass(at), shown);
      for (const std::int64_t gap : {1, 7, 1, 120, 7919, 3, 1000}) {
        const Color color = woken.color_at(pass(at + gap), shown);
        EXPECT_EQ(color, every_pass(single, shown, at + 1, at + gap)) << "rate " << rate;
        EXPECT_EQ(woken.state(), single.state()) << "rate " << rate << ", gap " << gap;
        at += gap;
      }
      EXPECT_GE(woken.state().position, -0.0008);
      EXPECT_LE(woken.state().position, 1.0008);
    }
  }
}

// Unseen passes go at the rate of the last pass that set the light bar; the waking pass at its own.
TEST(Pulse, UnseenPassesGoAtTheLastRateAndOnlyAfterAPassThatShowed) {
  Pulse pulse;
  pulse.color_at(pass(0), look(1.0, 1.0));
  pulse.color_at(pass(10), look(2.0, 1.0));
  EXPECT_NEAR(pulse.state().position, 10 * 0.0004 + 0.0008, 1e-12);

  pulse.hold(pass(11));
  pulse.color_at(pass(500), look(1.0, 1.0));
  EXPECT_NEAR(pulse.state().position, 10 * 0.0004 + 0.0008 + 0.0004, 1e-12)
      << "a held pulse does not move";
  EXPECT_EQ(pulse.look(), look(1.0, 1.0));
  pulse.hold(pass(501));
  EXPECT_EQ(pulse.look(), std::nullopt);
  EXPECT_EQ(pulse.next_change(1000ms), std::nullopt);
}

TEST(Pulse, ASecondPassInTheSameMillisecondDoesNotStep) {
  Pulse pulse;
  pulse.color_at(pass(0), look(1.0, 1.0));
  const PulseState after = pulse.state();
  pulse.color_at(pass(0) + 500us, look(1.0, 1.0));
  EXPECT_EQ(pulse.state(), after);
}

// A system that slept for hours wakes the relay once: the pulse makes up for a minute at most.
TEST(Pulse, AJumpOfHoursCostsAtMostTheLongestGap) {
  Pulse slept;
  Pulse minute;
  const LightBarLook shown = look(0.7, 0.5);
  slept.color_at(pass(0), shown);
  minute.color_at(pass(0), shown);
  const Color color = slept.color_at(pass(10LL * 3600 * 1000), shown);
  EXPECT_EQ(color, minute.color_at(pass(Pulse::kLongestGap + 1), shown));
  EXPECT_EQ(slept.state(), minute.state());
}

TEST(Pulse, ACycleTakesTwoOverTheStepPasses) {
  for (const double rate : {0.2, 1.0, 2.0}) {
    Pulse pulse;
    const LightBarLook shown = look(rate, 1.0);
    std::int64_t passes = 0;
    bool turned_down = false;
    // Count passes until the pulse has been up, turned and come back to dark.
    while (!(turned_down && pulse.state().direction == 1)) {
      pulse.color_at(pass(passes), shown);
      turned_down = turned_down || pulse.state().direction == -1;
      ++passes;
    }
    const double expected = 2.0 / (0.0004 * rate);
    // A few passes more: each turn comes at the first pass at or beyond a bound.
    EXPECT_NEAR(static_cast<double>(passes), expected, 6) << "rate " << rate;
  }
}

TEST(Pulse, NextChangeKnownCases) {
  // From dark at rate 1: green = trunc(110 × 0.0004 n) first reaches 1 at n = 23.
  Pulse rising;
  rising.color_at(pass(0), look(1.0, 1.0));
  EXPECT_EQ(rising.next_change(1000ms), pass(23));
  // No pulse: the colour holds.
  Pulse steady;
  steady.color_at(pass(0), look(0.0, 1.0));
  EXPECT_EQ(steady.next_change(1000ms), std::nullopt);
  // Rate 0.2 changes green about every 114 passes: none within 50.
  Pulse slow(PulseState{0.5, 1});
  slow.color_at(pass(0), look(0.2, 1.0));
  EXPECT_EQ(slow.next_change(50ms), std::nullopt);
  EXPECT_EQ(Pulse().next_change(1000ms), std::nullopt) << "before any pass";
}

// The predicted time is the first pass that shows another colour: every pass before it shows the
// last colour again.
TEST(Pulse, NextChangeIsTheFirstPassThatShowsAnotherColour) {
  const struct {
    double rate;
    PulseState start;
    double health;
    bool overpowered;
  } starts[] = {
      {1.0, {0.0, 1}, 1.0, false},    {2.0, {0.5, 1}, 0.3, true},   {2.0, {0.9996, 1}, 1.0, true},
      {0.2, {0.01, -1}, 0.25, false}, {1.3, {0.0, -1}, 0.5, false}, {0.5, {1.0, 1}, 0.0, false},
  };
  for (const auto& s : starts) {
    const LightBarLook shown = look(s.rate, s.health, s.overpowered);
    Pulse pulse(s.start);
    for (std::int64_t n = 0; n < 3000; ++n) {
      const Color color = pulse.color_at(pass(n), shown);
      const auto predicted = pulse.next_change(1000ms);
      ASSERT_TRUE(predicted.has_value());
      Pulse ahead = pulse;
      for (std::int64_t m = n + 1; pass(m) <= *predicted; ++m) {
        const Color next = ahead.color_at(pass(m), shown);
        if (pass(m) < *predicted) {
          ASSERT_EQ(next, color) << "pass " << n << ", then " << m;
        } else {
          ASSERT_NE(next, color) << "pass " << n << ", then " << m;
        }
      }
    }
  }
}

}  // namespace
