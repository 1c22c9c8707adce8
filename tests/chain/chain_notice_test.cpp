// What the game tells the player about padrelay, through the whole chain in real time: simgame runs
// the real plug-in, and the real padrelay comes and goes beside it on the virtual pad. Each notice
// is awaited on the game's console, then the next change is made.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "relay_process.hpp"
#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kNotRunning[] =
    "DualSense: padrelay is not running. Start padrelay in the game's DualSense folder.";
constexpr char kNoPad[] = "DualSense: no controller found by padrelay";
constexpr char kLost[] = "DualSense disconnected";
constexpr char kBack[] = "DualSense connected";

class ChainNotices : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.path() / "DualSense");
    fs::create_directories(root_.path() / "run");
    vds::write_file(root_.path() / "DualSense" / "Settings.ini", "InputFilePath=./run\n");
    const fs::path scenario = fs::path(SIM_SCENARIO_DIR) / "chain-idle.scenario";
    game_ = simtest::start_process(
        {SIMGAME_PATH, "--status", "run/inputs.dat", root_.path().string(), scenario.string()},
        root_.path(), {}, console_);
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

}  // namespace
