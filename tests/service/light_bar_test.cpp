#include "light_bar.hpp"

#include <gtest/gtest.h>

#include "fake_controller.hpp"

namespace {

struct LedCase {
  const char* name;
  double rate;
  PulseState start;
  double greeness;
  bool overpowered;
  Color color;
  PulseState result;
};

TEST(HandleLeds, Table) {
  const LedCase cases[] = {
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
    FakeController pad;
    const auto [position, direction] = handle_leds(pad.bar, c.rate, c.start.position,
                                                   c.start.direction, c.greeness, c.overpowered);
    EXPECT_EQ(pad.calls.size(), 1u);
    EXPECT_EQ((Color{pad.bar.red_, pad.bar.green_, pad.bar.blue_}), c.color);
    EXPECT_DOUBLE_EQ(position, c.result.position);
    EXPECT_EQ(direction, c.result.direction);
    EXPECT_EQ(pulse_color(c.rate, c.start, c.greeness, c.overpowered), c.color);
  }
}

TEST(HandleLeds, ALightBarFailureGivesNoResult) {
  FakeController pad;
  pad.fail_color_ = true;
  EXPECT_THROW(handle_leds(pad.bar, 1, 0.5, 1, 1.0, false), std::runtime_error);
}

// Runs `passes` passes through handle_leds, as the unpaced loop of old would.
PulseState run_passes(double rate, PulseState state, int passes, double greeness = 1.0) {
  FakeController pad;
  for (int pass = 0; pass < passes; ++pass) {
    const auto [position, direction] =
        handle_leds(pad.bar, rate, state.position, state.direction, greeness, false);
    state = {position, direction};
  }
  return state;
}

TEST(StepPulse, ManyStepsEqualAsManyPasses) {
  for (const double rate : {0.0, 0.2, 0.7, 1.0, 2.0}) {
    for (const PulseState start : {PulseState{0.0, 1}, PulseState{0.9, 1}, PulseState{0.05, -1}}) {
      PulseState stepped = start;
      for (int pass = 0; pass < 7919; ++pass) stepped = step_pulse(rate, stepped);
      const PulseState passed = run_passes(rate, start, 7919);
      EXPECT_EQ(stepped, passed) << "rate " << rate;
      EXPECT_GE(stepped.position, -0.0008);
      EXPECT_LE(stepped.position, 1.0008);
    }
  }
}

TEST(StepPulse, ACycleTakesTwoOverTheStepPasses) {
  for (const double rate : {0.2, 1.0, 2.0}) {
    PulseState state{0.0, 1};
    int passes = 0;
    bool turned_down = false;
    // Count passes until the pulse has been up, turned and come back to dark.
    while (!(turned_down && state.direction == 1)) {
      state = step_pulse(rate, state);
      turned_down = turned_down || state.direction == -1;
      ++passes;
    }
    const double expected = 2.0 / (0.0004 * rate);
    // A few passes more: each turn comes at the first pass at or beyond a bound.
    EXPECT_NEAR(passes, expected, 6) << "rate " << rate;
  }
}

TEST(PassesUntilColorChange, KnownCases) {
  // From dark at rate 1: green = trunc(110 × 0.0004 n) first reaches 1 at n = 23.
  EXPECT_EQ(passes_until_color_change(1.0, {0.0004, 1}, 1.0, false, {0, 0, 0}, 1000), 23);
  // No pulse: the colour holds, unless the last one shown was another (health changed).
  EXPECT_EQ(passes_until_color_change(0.0, {1.0, 1}, 1.0, false, {0, 110, 0}, 1000), std::nullopt);
  EXPECT_EQ(passes_until_color_change(0.0, {1.0, 1}, 0.5, false, {0, 110, 0}, 1000), 1);
  // Rate 0.2 changes green about every 114 passes: none within 50.
  EXPECT_EQ(passes_until_color_change(0.2, {0.5, 1}, 1.0, false, {0, 55, 0}, 50), std::nullopt);
}

// Keeps only the last colour: this test sets it millions of times.
struct ColorSink final : LightBarControl {
  void set_color(int red, int green, int blue) override { color = {red, green, blue}; }
  Color color;
};

TEST(PassesUntilColorChange, IsTheFirstWakeThatShowsAnotherColour) {
  struct Start {
    double rate;
    PulseState state;
    double greeness;
    bool overpowered;
  };
  const Start starts[] = {
      {1.0, {0.0, 1}, 1.0, false},    {2.0, {0.5, 1}, 0.3, true},   {2.0, {0.9996, 1}, 1.0, true},
      {0.2, {0.01, -1}, 0.25, false}, {1.3, {0.0, -1}, 0.5, false}, {0.5, {1.0, 1}, 0.0, false},
  };
  for (const auto& s : starts) {
    // Walk a few thousand passes, checking the prediction at every stored state on the way.
    ColorSink bar;
    PulseState state = s.state;
    for (int pass = 0; pass < 3000; ++pass) {
      const Color shown = pulse_color(s.rate, state, s.greeness, s.overpowered);
      state = step_pulse(s.rate, state);
      const auto predicted =
          passes_until_color_change(s.rate, state, s.greeness, s.overpowered, shown, 1000);
      ASSERT_TRUE(predicted.has_value());
      // Wake n shows what the n-th of a run of passes from `state` shows (silent steps are passes).
      PulseState ahead = state;
      for (std::int64_t n = 1; n <= *predicted; ++n) {
        const auto [position, direction] =
            handle_leds(bar, s.rate, ahead.position, ahead.direction, s.greeness, s.overpowered);
        const Color color = bar.color;
        if (n < *predicted) {
          ASSERT_EQ(color, shown) << "pass " << pass << ", wake " << n;
        } else {
          ASSERT_NE(color, shown) << "pass " << pass << ", wake " << n;
        }
        ahead = {position, direction};
      }
    }
  }
}

}  // namespace
