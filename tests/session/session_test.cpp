/*
 * Feeds hand-written colour samples, trigger states, status texts and pad reports to the session
 * library and checks what comes back. The light bar tests go through Folded, which collects the
 * statements that a LightBarFolder gives from add and idle calls made in rising order of time. The
 * timeline fixture puts a small scenario, a made-up frame trace and pad lines on one clock, builds
 * a session from them and reads off one row per step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "session.hpp"

namespace {

using session::LightBar;
using session::LightBarFolder;
using session::LightBarStatement;
using session::Rgb;

// Keeps the statements in the order given, so a test can check both how many there were and what
// they said.
struct Folded {
  std::vector<LightBarStatement> said;
  LightBarFolder folder;

  void add(double t, Rgb rgb) {
    if (auto s = folder.add(t, rgb)) said.push_back(*s);
  }
  void idle(double t) {
    if (auto s = folder.idle(t)) said.push_back(*s);
  }
  // The relay's pulse: from full brightness to dark and back, a colour step every 10 ms.
  void pulse(double from, double until, double hz, Rgb bright) {
    // One cycle goes down by 1 and up by 1, so brightness travels 2 * hz a second. At 0.88 Hz a
    // step is 0.0176: 57 steps reach dark and 57 more reach full, 1.14 s in all or about 0.877 Hz,
    // so a test must compare the rate with a tolerance.
    const double step = 2.0 * hz * 0.01;
    double position = 1.0;
    int direction = -1;
    for (int i = 0; from + i * 0.01 < until; ++i) {
      // Computed from the index rather than summed, so rounding does not build up over a long
      // pulse.
      const double t = from + i * 0.01;
      add(t, {static_cast<std::uint8_t>(bright[0] * position),
              static_cast<std::uint8_t>(bright[1] * position),
              static_cast<std::uint8_t>(bright[2] * position)});
      position += direction * step;
      // Clamping at both ends makes each turn land exactly on full or dark and keeps the products
      // within a byte.
      if (position >= 1.0) position = 1.0, direction = -1;
      if (position <= 0.0) position = 0.0, direction = 1;
    }
  }
};

TEST(LightBarFolder, SteadyColourIsStatedOnceFromWhenItBegan) {
  Folded f;
  f.add(1.0, {0, 110, 0});
  // 0.2 s after the change is too soon for a statement; 0.5 s is enough, and the idle at 3.0 must
  // not repeat it.
  f.idle(1.2);
  ASSERT_TRUE(f.said.empty()) << "not settled yet";
  f.idle(1.5);
  f.idle(3.0);
  ASSERT_EQ(f.said.size(), 1U);
  EXPECT_DOUBLE_EQ(f.said[0].t, 1.0);
  EXPECT_EQ(f.said[0].bar.describe(), "light bar 0,110,0");

  f.add(4.0, {55, 55, 0});  // health changed with no pulse
  f.idle(5.0);
  ASSERT_EQ(f.said.size(), 2U);
  EXPECT_EQ(f.said[1].bar.describe(), "light bar 55,55,0");
}

TEST(LightBarFolder, PulseIsOneStatementUntilItsRateOrColourChanges) {
  Folded f;
  f.pulse(2.0, 6.0, 0.88, {55, 55, 0});
  ASSERT_EQ(f.said.size(), 1U) << "four cycles of one pulse are one statement";
  EXPECT_TRUE(f.said[0].bar.pulsing);
  EXPECT_EQ(f.said[0].bar.bright, (Rgb{55, 55, 0}));
  EXPECT_EQ(f.said[0].bar.dark, (Rgb{0, 0, 0}));
  EXPECT_NEAR(f.said[0].bar.hz, 0.88, 0.05);
  EXPECT_NEAR(f.said[0].t, 2.0, 0.02) << "dated from the first step of the pulse";
  EXPECT_TRUE(f.said[0].bar.describe().starts_with("light bar pulsing 55,55,0 \u2194 0,0,0 at 0.8"))
      << f.said[0].bar.describe();

  f.pulse(6.0, 9.0, 2.0, {55, 55, 0});  // stamina ran lower: faster
  ASSERT_EQ(f.said.size(), 2U);
  EXPECT_NEAR(f.said[1].bar.hz, 2.0, 0.2);

  f.pulse(9.0, 11.0, 2.0, {100, 10, 0});  // hurt: redder
  ASSERT_EQ(f.said.size(), 3U);
  EXPECT_EQ(f.said[2].bar.bright, (Rgb{100, 10, 0}));

  // The last pulse sample lies just before 11 s, so this one begins the steady colour and dates
  // the statement.
  f.add(11.0, {110, 0, 0});  // the pulse stops at full brightness
  f.idle(12.0);
  ASSERT_EQ(f.said.size(), 4U);
  EXPECT_EQ(f.said[3].bar, (LightBar{.bright = {110, 0, 0}}));
  EXPECT_DOUBLE_EQ(f.said[3].t, 11.0);
}

TEST(SessionText, EffectsAndStatusModes) {
  vds::TriggerState rigid{0x01, {0, 50}};
  vds::TriggerState off{0x05, {0, 30, 230}};  // bytes left from the effect before
  vds::TriggerState pulse_b{0x06, {9, 190}};
  EXPECT_EQ(session::describe_effect(rigid), "Rigid 0,50");
  EXPECT_EQ(session::describe_effect(off), "Off");
  EXPECT_EQ(session::describe_effect(pulse_b), "PulseB 9,190");
  EXPECT_EQ(session::trigger_force(pulse_b), 190);
  // The leftover 230 must not count as force once the mode is off.
  EXPECT_EQ(session::trigger_force(off), 0);

  EXPECT_EQ(session::status_mode("MODE=GUN_COCK\r\nSTIFFNESS=0.0\r\n"), "GUN_COCK");
  EXPECT_EQ(session::status_mode("STIFFNESS=0.0\nMODE=OFF"), "OFF");
  // A key has to match whole: MODES is not MODE, and with no MODE line the answer is empty.
  EXPECT_EQ(session::status_mode("STIFFNESS=0.0\nMODES=OFF\n"), "");
}

TEST(SessionText, AnchorIsTheStampOfGameTimeZero) {
  // Stamp less game time: 5000000 - 500000 = 4500000, and the next line agrees with 6000000 -
  // 1500000. The first line has a stamp but no game time and is passed over.
  EXPECT_EQ(session::anchor_from_stamped_console("1000 loading\n"
                                                 "5000000     0.50 s  unarmed\n"
                                                 "6000000     1.50 s  aiming\n"),
            4500000);
  EXPECT_EQ(session::anchor_from_stamped_console("12 plain text\nno stamp 1.0 s  x\n"),
            std::nullopt);
}

// Two steps at 10 frames a second; the pad's clock starts at 1 000 000 µs of game time zero.
class SessionTimeline : public testing::Test {
 protected:
  static constexpr std::int64_t kAnchor = 1'000'000;

  std::string report(double game_seconds, std::string_view state) {
    // Rounded, not cut off, as a product such as 1.02 * 1e6 may fall just below the whole
    // microsecond.
    const auto us = static_cast<std::uint64_t>(kAnchor + std::llround(game_seconds * 1e6));
    return "t=" + std::to_string(us) + " ev=report h=1 len=48 f0=0x0c f1=0x04 f2=0x00 " +
           std::string(state);
  }

  session::Session build(const std::vector<std::string>& pad_lines) {
    const sim::Scenario scenario = sim::parse_scenario(
        "frame rate 10\n"
        "start: health 150 of 150\n"
        "1 s: unarmed\n"
        "2 s: holding revolver_cattleman, aiming\n");
    std::string frames;
    for (int f = 0; f < 30; ++f) {
      // Frames 0 to 9 are the first second, so the mode changes at exactly 1.0 s, where the second
      // step begins. The doubled backslash leaves the escape for the trace parser to turn into a
      // line end.
      frames += "file " + std::to_string(f) + " \"MODE=" + (f < 10 ? "OFF" : "GUN_COCK") +
                "\\nSTIFFNESS=0.000000\\n\"\n";
    }
    std::vector<vds::TraceEvent> pad;
    for (const std::string& line : pad_lines) pad.push_back(*vds::parse_trace_line(line));
    return session::build_session(scenario, sim::parse_trace(frames), pad, kAnchor);
  }
};

// The first step ends at 1 s, and the report of 1.02 s must not leak into its row, which shows the
// one of 0.6 s. The second step ends at 3 s and its row keeps the Pulse of 1.02 s.
TEST_F(SessionTimeline, EachStepShowsThePadAsTheStepEnds) {
  const std::string green = "rgb=0,110,0 bar=host leds=0x00 mic=0";
  const auto played = build({
      report(0.6, "right=Off rp=0,0,0,0,0,0,0,0,0,0 left=Rigid lp=0,50,0,0,0,0,0,0,0,0 " + green),
      report(1.02,
             "right=Pulse rp=0,20,0,0,0,0,0,0,0,0 left=Rigid lp=0,50,0,0,0,0,0,0,0,0 " + green),
      // Too late to count for the step that ended at 3 s.
      report(2.95, "right=Off rp=0,0,0,0,0,0,0,0,0,0 left=Rigid lp=0,50,0,0,0,0,0,0,0,0 " + green),
  });
  ASSERT_EQ(played.modes.size(), 2U);
  EXPECT_DOUBLE_EQ(played.modes[1].t, 1.0);
  EXPECT_EQ(played.modes[1].mode, "GUN_COCK");

  const auto rows = session::timeline(played);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].step.text, "unarmed");
  EXPECT_EQ(rows[0].mode, "OFF");
  EXPECT_EQ(session::describe_effect(*rows[0].right), "Off");
  EXPECT_EQ(rows[1].mode, "GUN_COCK");
  EXPECT_EQ(session::describe_effect(*rows[1].right), "Pulse 0,20");
  EXPECT_EQ(session::describe_effect(*rows[1].left), "Rigid 0,50");
  ASSERT_TRUE(rows[1].light_bar);
  EXPECT_EQ(rows[1].light_bar->describe(), "light bar 0,110,0");

  const std::string table = session::format_timeline(rows);
  EXPECT_NE(table.find("   1.00s  holding revolver_cattleman, aiming"), std::string::npos) << table;
  EXPECT_NE(table.find("Pulse 0,20"), std::string::npos) << table;
}

}  // namespace
