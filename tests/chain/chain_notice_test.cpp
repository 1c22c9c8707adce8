// What the game tells the player about padrelay, through the whole chain in real time: simgame runs
// the real plug-in, and the real padrelay comes and goes beside it on the virtual pad. Each notice
// is awaited on the game's console, then the next change is made.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "relay_process.hpp"
#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNotRunning[] = "DualSense: padrelay is not running (see Tallowmere\\Log.log)";
constexpr char kNoPad[] =
    "DualSense: no controller found by padrelay (see DualSense\\padrelay.log)";
constexpr char kLost[] = "DualSense disconnected";
constexpr char kBack[] = "DualSense connected";

class ChainNotices : public testing::Test {
 protected:
  // Starts the game in the temporary root, on a long scenario of standing about.
  void start_game(const std::string& settings, const std::map<std::string, std::string>& env = {}) {
    fs::create_directories(root_.path() / "DualSense");
    vds::write_file(root_.path() / "DualSense" / "Settings.ini", settings);
    const fs::path scenario = fs::path(SIM_SCENARIO_DIR) / "chain-idle.scenario";
    game_ = simtest::start_process({SIMGAME_PATH, root_.path().string(), scenario.string()},
                                   root_.path(), env, console_);
  }
  void TearDown() override {
    if (game_ > 0) simtest::stop_process(game_);
  }

  // The notices the game has shown so far, in order.
  std::vector<std::string> notices() const {
    std::vector<std::string> shown;
    std::error_code missing;
    if (!fs::exists(console_, missing)) return shown;
    for (const std::string& line : vds::split_lines(vds::read_file(console_))) {
      const auto at = line.find(" s  notice: ");
      if (at != std::string::npos) shown.push_back(line.substr(at + 12));
    }
    return shown;
  }
  // Waits until the game has shown `count` notices; the relay's changes are minutes apart at most.
  testing::AssertionResult shows(std::size_t count) {
    if (vds::wait_until([&] { return notices().size() >= count; }, 40s)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "notices so far: " << testing::PrintToString(notices());
  }

  vds::TempDir root_;
  fs::path console_ = root_.path() / "game-console.txt";
  int game_ = -1;
};

TEST_F(ChainNotices, NoRelayThenNoPadThenThePadGoesAndComesBackThenTheRelayIsKilled) {
  fs::create_directories(root_.path() / "run");
  // The game's own relay stays out of this: the player's comes and goes.
  start_game("InputFilePath=./run\nStartRelay=0\n");
  ASSERT_TRUE(shows(1));

  vds::RelaySetup setup;
  setup.program = PADRELAY_PATH;
  setup.pad_dir = VDS_LIBRARY_DIR;
  setup.plugged = false;
  vds::RelayProcess relay(setup, root_.path());
  relay.start();
  ASSERT_TRUE(shows(2));
  relay.plug(true);
  ASSERT_TRUE(shows(3));
  relay.plug(false);
  ASSERT_TRUE(shows(4));
  relay.plug(true);
  ASSERT_TRUE(shows(5));
  relay.signal(SIGKILL);
  ASSERT_TRUE(relay.wait_exit().has_value());
  ASSERT_TRUE(shows(6));

  EXPECT_EQ(notices(),
            (std::vector<std::string>{kNotRunning, kNoPad, kBack, kLost, kBack, kNotRunning}))
      << relay.log();
}

// The game starts padrelay from its DualSense folder (here a link to the real program, on the
// virtual pad through the environment the game passes on), and the game's end ends it.
TEST_F(ChainNotices, TheGameStartsItsRelayAndItsEndEndsIt) {
  const fs::path trace = root_.path() / "pad-trace.txt";
  vds::write_file(root_.path() / "plug", "1 a\n");
  fs::create_directories(root_.path() / "DualSense");
  fs::create_symlink(PADRELAY_PATH, root_.path() / "DualSense" / "padrelay");
  start_game("", {{"LD_LIBRARY_PATH", VDS_LIBRARY_DIR},
                  {"VDS_BUS", "usb"},
                  {"VDS_TRACE", trace.string()},
                  {"VDS_PLUG", (root_.path() / "plug").string()},
                  {"XDG_RUNTIME_DIR", root_.path().string()}});
  const fs::path state = root_.path() / "DualSense" / "padrelay.state";
  const auto pad_driven = [&] {
    std::error_code missing;
    if (!fs::exists(trace, missing)) return false;
    const std::string text = vds::read_file(trace);
    return text.find("ev=report") != std::string::npos &&
           text.find("bar=host") != std::string::npos;
  };
  ASSERT_TRUE(vds::wait_until([&] { return pad_driven() && fs::exists(state); }, 40s))
      << vds::read_file(console_);
  EXPECT_NE(vds::read_file(state).find("\nLINK=USB\n"), std::string::npos);

  simtest::stop_process(game_);
  game_ = -1;
  const fs::path log = root_.path() / "DualSense" / "padrelay.log";
  ASSERT_TRUE(vds::wait_until(
      [&] {
        const auto lines = vds::split_lines(vds::read_file(log));
        return !lines.empty() && lines.back() == "Closing";
      },
      20s))
      << vds::read_file(log);
  const auto lines = vds::split_lines(vds::read_file(log));
  EXPECT_EQ(lines.end()[-2], "the game has ended");
  // The relay says "Closing" first and then takes its state file away.
  EXPECT_TRUE(vds::wait_until([&] { return !fs::exists(state); }, 20s));
  EXPECT_TRUE(
      vds::wait_until([&] { return vds::read_file(trace).find("ev=exit") != std::string::npos; }));
  EXPECT_NE(vds::read_file(trace).find("bar=released"), std::string::npos);
  // Alone on the pad, the relay sends nothing that changes nothing.
  EXPECT_TRUE(vds::unchanging_reports(vds::read_trace(trace)).empty()) << vds::read_file(trace);
  // Seen by the game as a relay with its pad from the start: nothing to tell.
  EXPECT_EQ(notices(), std::vector<std::string>{});
}

}  // namespace
