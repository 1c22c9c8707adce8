// The relay that starts with the game: what the plug-in starts, or why not, once per game.

#include "relay/relay_start.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

constexpr char kStarted[] = "padrelay started in DualSense, to end with the game";

// A padrelay that notes how it was started, in its own folder.
void layOutRelay() {
  fs::create_directory("DualSense");
  PluginTest::writeFile("DualSense/padrelay",
                        "#!/bin/sh\necho \"$*\" > started.new\nmv started.new started\n");
  fs::permissions("DualSense/padrelay", fs::perms::owner_all);
}

void writeState(std::chrono::seconds age) {
  PluginTest::writeFile("DualSense/padrelay.state", "VERSION=1.0.0\nPAD=1\nLINK=USB\n");
  fs::last_write_time("DualSense/padrelay.state", fs::file_time_type::clock::now() - age);
}

struct Case {
  const char* name;
  void (*layOut)();
  Messages log;
  bool starts;
};

class RelayStartTest : public PluginTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    fs::create_directory("Tallowmere");
  }
};

TEST_P(RelayStartTest, StartsOnlyWhatIsThereAndOnlyOnce) {
  GetParam().layOut();
  hapticfeed::startRelayOnce();
  hapticfeed::startRelayOnce();  // the host starts the script again: nothing new
  EXPECT_EQ(logMessages(), GetParam().log);
  if (GetParam().starts) {
    const std::string expected = "--game-pid " + std::to_string(::getpid()) + "\n";
    bool started = false;
    for (int attempt = 0; attempt < 1000 && !started; ++attempt) {
      started = fs::exists("DualSense/started");
      if (!started) ::usleep(10'000);
    }
    ASSERT_TRUE(started) << "the relay program did not run";
    EXPECT_EQ(readFile("DualSense/started"), expected);
  } else {
    EXPECT_FALSE(fs::exists("DualSense/started"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayStartTest,
    ::testing::Values(
        Case{"NoFolder", [] {}, {"padrelay not started: the folder DualSense is missing"}, false},
        Case{"NoProgram",
             [] { fs::create_directory("DualSense"); },
             {"padrelay not started: DualSense/padrelay is missing"},
             false},
        Case{"Program", layOutRelay, {kStarted}, true},
        Case{"FreshState",
             [] {
               layOutRelay();
               writeState(std::chrono::seconds(1));
             },
             {},
             false},
        Case{"StaleState",
             [] {
               layOutRelay();
               writeState(std::chrono::seconds(60));
             },
             {kStarted},
             true},
        Case{"SwitchedOff",
             [] {
               layOutRelay();
               PluginTest::setSetting("StartRelay", "0");
             },
             {},
             false},
        Case{"SwitchNotANumber",
             [] {
               layOutRelay();
               PluginTest::setSetting("StartRelay", "yes");
             },
             {kStarted},
             true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace plugin_test
