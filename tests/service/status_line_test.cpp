#include "console/status_line.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "console/log.hpp"
#include "log_capture.hpp"

namespace {

using std::chrono::milliseconds;

TriggerState trigger(TriggerEffect effect, std::initializer_list<int> forces) {
  TriggerState state{effect, {}};
  std::size_t slot = 0;
  for (const int force : forces) state.forces[slot++] = static_cast<std::uint8_t>(force);
  return state;
}

TEST(StatusLine, FormatsEachPartOfTheState) {
  const TriggerState off{};
  struct Case {
    const char* what;
    StatusView view;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing set yet",
       {false, PadLink::Usb, off, off, std::nullopt, std::nullopt},
       "waiting for the game | pad USB | L off | R off | light -"},
      {"battery discharging",
       {false, PadLink::Usb, off, off, std::nullopt, PadBattery{65, PadCharge::Discharging}},
       "waiting for the game | pad USB | battery 65% | L off | R off | light -"},
      {"battery charging",
       {false, PadLink::Bluetooth, off, off, std::nullopt, PadBattery{35, PadCharge::Charging}},
       "waiting for the game | pad Bluetooth | battery 35% charging | L off | R off | light -"},
      {"battery full",
       {false, PadLink::Usb, off, off, std::nullopt, PadBattery{100, PadCharge::Full}},
       "waiting for the game | pad USB | battery full | L off | R off | light -"},
      {"battery not charging on the cable",
       {false, PadLink::Usb, off, off, std::nullopt, PadBattery{55, PadCharge::NotCharging}},
       "waiting for the game | pad USB | battery 55% | L off | R off | light -"},
      {"revolver, steady colour",
       {true, PadLink::Bluetooth, trigger(TriggerEffect::Rigid, {0, 50}),
        trigger(TriggerEffect::PulseA, {160, 30, 230}), LightBarLook{55, 55, 0.0}, std::nullopt},
       "game live | pad Bluetooth | L rigid 0/50 | R pulse A 160/30/230 | light 55,55,0"},
      // Forces after the last set slot say nothing; a zero between set ones does.
      {"trailing zero slots left out",
       {true, PadLink::Usb, trigger(TriggerEffect::RigidAB, {255, 90, 0, 0}),
        trigger(TriggerEffect::Pulse, {0, 30}), LightBarLook{110, 0, 0.0}, std::nullopt},
       "game live | pad USB | L rigid A-B 255/90 | R pulse 0/30 | light 110,0,0"},
      // An Off trigger keeps forces from its last effect on the pad; they do nothing there.
      {"off hides stale forces",
       {true, PadLink::Reconnecting, trigger(TriggerEffect::Off, {0, 50}),
        trigger(TriggerEffect::PulseB, {9, 190}), LightBarLook{255, 251, 0.0}, std::nullopt},
       "game live | pad reconnecting | L off | R pulse B 9/190 | light 255,251,0"},
      // Dark to full and back takes 2 / (0.0004 × rate) passes of 1 ms.
      {"pulse shown as its rate",
       {false, PadLink::Usb, off, off, LightBarLook{55, 55, 2.0}, std::nullopt},
       "waiting for the game | pad USB | L off | R off | light 55,55,0 pulsing 0.40 Hz"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(format_status(test.view), test.expected) << test.what;
  }
}

TEST(StatusLine, ThrottleDrawsChangesAtMostEveryInterval) {
  const Clock::TimePoint start{milliseconds(100000)};
  StatusThrottle throttle;
  EXPECT_TRUE(throttle.draw_now("a", start));
  EXPECT_EQ(throttle.pending_at(), std::nullopt);
  // The same text is never drawn again, however late.
  EXPECT_FALSE(throttle.draw_now("a", start + milliseconds(5000)));
  // A change soon after a draw waits for the interval, and says when it may come.
  const Clock::TimePoint drawn = start + milliseconds(5000);
  EXPECT_TRUE(throttle.draw_now("b", drawn));
  EXPECT_FALSE(throttle.draw_now("c", drawn + milliseconds(10)));
  EXPECT_EQ(throttle.pending_at(), drawn + StatusThrottle::kMinInterval);
  EXPECT_FALSE(throttle.draw_now("d", drawn + milliseconds(249)));
  EXPECT_TRUE(throttle.draw_now("d", drawn + milliseconds(250)));
  EXPECT_EQ(throttle.pending_at(), std::nullopt);
  // A change that went back to what is on screen before its turn needs no redraw.
  EXPECT_FALSE(throttle.draw_now("e", drawn + milliseconds(300)));
  EXPECT_FALSE(throttle.draw_now("d", drawn + milliseconds(310)));
  EXPECT_EQ(throttle.pending_at(), std::nullopt);
}

// The line shows the state the pad was last handed, and the light bar's last look through passes
// that did not set it; it says the game is silent once the status file has stayed unchanged.
TEST(StatusLine, ShowsWhatThePadWasLastHanded) {
  TempFolder folder;
  std::ostringstream console;
  Log log(folder / "padrelay.log", console, ConsoleKind::Terminal);
  StatusLine line(log);
  PadState pad;
  pad.right = trigger(TriggerEffect::Rigid, {30, 255});
  const Clock::TimePoint start{milliseconds(100000)};
  line.game_fed(start);
  line.update(pad, LightBarLook{55, 55, 0.0}, PadLink::Usb, std::nullopt, start);
  const std::string first = "game live | pad USB | L off | R rigid 30/255 | light 55,55,0";
  EXPECT_NE(console.str().find(first), std::string::npos) << console.str();

  pad.left = trigger(TriggerEffect::Rigid, {0, 50});
  line.update(pad, std::nullopt, PadLink::Bluetooth, std::nullopt, start + milliseconds(100));
  EXPECT_EQ(line.due_at(start + milliseconds(100)), start + StatusThrottle::kMinInterval);
  line.update(pad, std::nullopt, PadLink::Bluetooth, std::nullopt,
              start + StatusThrottle::kMinInterval);
  EXPECT_NE(console.str().find("game live | pad Bluetooth | L rigid 0/50 | R rigid 30/255 | "
                               "light 55,55,0"),
            std::string::npos)
      << console.str();
  EXPECT_EQ(line.due_at(start + StatusThrottle::kMinInterval), start + kGameSilence);
  line.update(pad, std::nullopt, PadLink::Bluetooth, std::nullopt, start + kGameSilence);
  EXPECT_NE(console.str().find("waiting for the game | pad Bluetooth"), std::string::npos);
  EXPECT_EQ(line.due_at(start + kGameSilence), std::nullopt);
}

struct StatusCase {
  const char* what;
  ConsoleKind console;
  const char* expected;
};

// The status line stays below the log lines and never reaches the file; a plain console shows
// the log lines exactly as before.
TEST(StatusLine, LogClearsAndRedrawsTheLineAroundEachLogLine) {
  const StatusCase cases[] = {
      {"plain", ConsoleKind::Plain, "one\ntwo\n"},
      {"terminal", ConsoleKind::Terminal,
       "one\n\rgame live\x1b[K\r\x1b[Ktwo\n\rgame live\x1b[K\rgame\x1b[K\r\x1b[K"},
      // Without escape sequences a shorter line and the clearing are written over with blanks.
      {"blanks", ConsoleKind::TerminalBlanks,
       "one\n\rgame live\r         \rtwo\n\rgame live\rgame     \rgame\r    \r"},
  };
  for (const StatusCase& test : cases) {
    TempFolder folder;
    std::ostringstream console;
    {
      Log log(folder / "padrelay.log", console, test.console);
      log.log("one");
      log.show_status("game live");
      log.log("two");
      log.show_status("game");
      log.show_status("");
    }
    EXPECT_EQ(console.str(), test.expected) << test.what;
    EXPECT_EQ(read_file(folder / "padrelay.log"), "one\ntwo\n") << test.what;
  }
}

}  // namespace
