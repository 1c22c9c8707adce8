#include "loop/relay_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RelayState, TextSaysWhetherThereIsAPadAndHowItIsReached) {
  const struct {
    PadLink link;
    const char* lines;
  } cases[] = {
      {PadLink::Usb, "PAD=1\nLINK=USB\n"},
      {PadLink::Bluetooth, "PAD=1\nLINK=BLUETOOTH\n"},
      {PadLink::Reconnecting, "PAD=0\nLINK=RECONNECTING\n"},
      {PadLink::None, "PAD=0\nLINK=NONE\n"},
  };
  const std::string version = std::string("VERSION=") + PADRELAY_VERSION + "\n";
  for (const auto& c : cases) {
    EXPECT_EQ(compose_relay_state(RelayState(c.link)), version + c.lines);
  }
}

TEST(RelayState, OtherProgramsOnThePadAreListedOnOneLineThatNoNameCanBreak) {
  const std::string head = std::string("VERSION=") + PADRELAY_VERSION + "\nPAD=1\nLINK=USB\n";
  const struct {
    std::vector<std::string> holders;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"steam"}, "HOLDERS=steam\n"},
      {{"steam", "remapper"}, "HOLDERS=steam,remapper\n"},
      {{"a,b", "x=y", "two\nlines", "tab\there"}, "HOLDERS=a?b,x?y,two?lines,tab?here\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose_relay_state(RelayState(PadLink::Usb, c.holders)), head + c.tail);
  }
}

// What the pad says of itself comes after the holders, once it has said it.
TEST(RelayState, TheBatteryAndContestedTriggersOnceKnown) {
  const std::string head = std::string("VERSION=") + PADRELAY_VERSION + "\nPAD=1\nLINK=USB\n";
  const struct {
    std::optional<PadBattery> battery;
    bool contested;
    std::string tail;
  } cases[] = {
      {std::nullopt, false, ""},
      {PadBattery{75, PadCharge::Discharging}, false, "BATTERY=75\nCHARGE=DISCHARGING\n"},
      {PadBattery{35, PadCharge::Charging}, false, "BATTERY=35\nCHARGE=CHARGING\n"},
      {PadBattery{100, PadCharge::Full}, false, "BATTERY=100\nCHARGE=FULL\n"},
      {PadBattery{5, PadCharge::NotCharging}, true,
       "BATTERY=5\nCHARGE=NOT_CHARGING\nTRIGGERS_CONTESTED=1\n"},
      {std::nullopt, true, "TRIGGERS_CONTESTED=1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose_relay_state(RelayState(PadLink::Usb, {}, c.battery, c.contested)),
              head + c.tail);
  }
}

struct StateFileTest : testing::Test {
  LogCapture capture;
  std::filesystem::path folder = capture.folder / "game";
  std::filesystem::path file = folder / "padrelay.state";
  RelayStateFile state{capture.log, folder};
  Clock::time_point start = Clock::now();

  // Updates, and tells whether the file was written or touched: its time is set far back first.
  bool wrote(PadLink link, Clock::duration at) {
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::error_code missing;
    std::filesystem::last_write_time(file, long_ago, missing);
    state.update(RelayState(link), start + at);
    const auto written = std::filesystem::last_write_time(file, missing);
    return !missing && written != long_ago;
  }
};

TEST_F(StateFileTest, WrittenOnChangeAndOnceAHeartbeatBesides) {
  std::filesystem::create_directories(folder);
  const struct {
    PadLink link;
    Clock::duration at;
    bool written;
  } steps[] = {
      {PadLink::None, 0ms, true},         {PadLink::None, 400ms, false},
      {PadLink::Usb, 500ms, true},        {PadLink::Usb, 1499ms, false},
      {PadLink::Usb, 1500ms, true},       {PadLink::Reconnecting, 1600ms, true},
      {PadLink::Reconnecting, 2s, false}, {PadLink::Reconnecting, 3s, true},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(wrote(step.link, step.at), step.written)
        << compose_relay_state(RelayState(step.link)) << "at "
        << std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count() << " ms";
  }
  EXPECT_EQ(read_file(file), compose_relay_state(RelayState(PadLink::Reconnecting)));
  // Only the state file itself is left: the temporary one was renamed over it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
  // A file deleted meanwhile comes back whole with the next heartbeat.
  std::filesystem::remove(file);
  EXPECT_FALSE(wrote(PadLink::Reconnecting, 3500ms));
  EXPECT_TRUE(wrote(PadLink::Reconnecting, 4s));
  EXPECT_EQ(read_file(file), compose_relay_state(RelayState(PadLink::Reconnecting)));
  state.remove();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(StateFileTest, AFailedWriteIsLoggedOnceAndTriedAgainOnEveryCall) {
  // No folder yet: the writes fail, and the relay says elsewhere that it waits for the folder.
  EXPECT_FALSE(wrote(PadLink::Usb, 0ms));
  EXPECT_TRUE(capture.lines().empty());
  // A folder in the temporary file's place: the writes fail, and that is news.
  std::filesystem::create_directories(folder / "padrelay.state.new");
  EXPECT_FALSE(wrote(PadLink::Usb, 10ms));
  EXPECT_FALSE(wrote(PadLink::Usb, 20ms));
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("cannot write " + file.string() + ": ")) << lines[0];
  std::filesystem::remove(folder / "padrelay.state.new");
  EXPECT_TRUE(wrote(PadLink::Usb, 30ms));
  EXPECT_FALSE(wrote(PadLink::Usb, 40ms));
}

// The folder appears while the write that failed for want of it reports back: a second look would
// find it and log the missing folder as a failure. The failure itself decides.
TEST(StateFileRace, AFolderMadeJustAfterTheFailedWriteIsNoFailure) {
  LogCapture capture;
  const std::filesystem::path folder = capture.folder / "game";
  int writes = 0;
  StateFileCalls calls;
  calls.write_whole = [&](const std::filesystem::path& path, const std::filesystem::path& temporary,
                          const std::string& text) -> FileResult<> {
    if (++writes > 1) return write_file_whole(path, temporary, text);
    std::filesystem::create_directories(folder);
    return FileError{FileError::Kind::Missing, "No such file or directory"};
  };
  RelayStateFile state(capture.log, folder, calls);
  const RelayState usb(PadLink::Usb);
  const auto start = Clock::now();
  state.update(usb, start);
  EXPECT_TRUE(capture.lines().empty());
  // The next wake writes it, though the state is the same.
  state.update(usb, start + 10ms);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(read_file(folder / "padrelay.state"), compose_relay_state(usb));
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
