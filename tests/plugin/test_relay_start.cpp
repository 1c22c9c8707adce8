// The relay that starts with the game: what the plug-in starts, or why not, once per game.

#include "relay/relay_start.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

// Checks which relay program startRelayOnce starts, with which arguments, and what it logs. One
// set of cases lays out real files in the test's folder and lets a small shell script stand in for
// the relay, so the process start itself is exercised. The other set passes in a FakeRelaySystem
// that describes the machine and records the calls made to it, which covers the Wine and Windows
// choices on any system. Both rest on the start being remembered between calls: the first set
// calls twice to see that, the second clears it with forgetRelayStart before each case.
constexpr char kStarted[] = "padrelay started in DualSense (padrelay), to end with the game";

// A padrelay that notes how it was started, in its own folder.
void layOutRelay() {
  fs::create_directory("DualSense");
  // The script writes its arguments to started.new and then renames it, so a test that sees the
  // file started never reads it half written. Both names are relative, so started turns up in
  // DualSense only if the relay is run with that folder as its working directory.
  PluginTest::writeFile("DualSense/padrelay",
                        "#!/bin/sh\necho \"$*\" > started.new\nmv started.new started\n");
  // A written file is not executable by itself; without this the script could not be started
  // directly.
  fs::permissions("DualSense/padrelay", fs::perms::owner_all);
}

// The text is the same for every age, so the file's time alone separates a running relay from one
// that is gone: 1 second counts as fresh, 60 seconds as stale. The folder DualSense must exist
// already.
void writeState(std::chrono::seconds age) {
  PluginTest::writeFile("DualSense/padrelay.state", "VERSION=1.0.0\nPAD=1\nLINK=USB\n");
  fs::last_write_time("DualSense/padrelay.state", fs::file_time_type::clock::now() - age);
}

struct Case {
  const char* name;
  // A plain function pointer, so the lambdas in the cases must capture nothing.
  void (*layOut)();
  // The whole log expected after both calls; empty means that the relay is passed over without a
  // word.
  Messages log;
  bool starts;
};

class RelayStartTest : public PluginTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The log is written in this folder. DualSense is not created here, because its absence is
    // itself a case.
    fs::create_directory("Tallowmere");
  }
};

TEST_P(RelayStartTest, StartsOnlyWhatIsThereAndOnlyOnce) {
  GetParam().layOut();
  hapticfeed::startRelayOnce();
  hapticfeed::startRelayOnce();  // the host starts the script again: nothing new
  // Compared as a whole, so a second start or a repeated refusal would show up as an extra line.
  EXPECT_EQ(logMessages(), GetParam().log);
  if (GetParam().starts) {
    // The test process plays the game, so its own process id is the one handed over. The line
    // break comes from the script's echo.
    const std::string expected = "--game-pid " + std::to_string(::getpid()) + "\n";
    bool started = false;
    // The relay runs as a separate process and may finish after startRelayOnce has returned. Up to
    // 1000 looks, 10 ms apart, give it about ten seconds, and the loop ends as soon as the file is
    // there.
    for (int attempt = 0; attempt < 1000 && !started; ++attempt) {
      started = fs::exists("DualSense/started");
      if (!started) ::usleep(10'000);
    }
    // An assertion that ends the test, so the file is not read when it never appeared.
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
               // Goes first, since it creates the folder that the state file is written to. With
               // the program in place, only the fresh state file can be what holds the start back.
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
               // Only a number can switch the start off; a value that is none leaves it on.
               PluginTest::setSetting("StartRelay", "yes");
             },
             {kStarted},
             true}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Which relay starts, and with what, on a system the test describes: under Wine the native one
// where the folder has it, bound to the game by the file the game holds; padrelay.exe otherwise.
class FakeRelaySystem final : public hapticfeed::RelaySystem {
 public:
  // The tests set these fields before the call. An empty failure text means success, and calls
  // collects holds and starts in order, while questions about files and folders are not recorded.
  bool wine = false;
  std::vector<std::string> files;  // under DualSense/
  std::string hold_failure;
  std::map<std::string, std::string> start_failure;  // by program
  std::vector<std::string> calls;

  bool underWine() override { return wine; }
  bool isFolder(const std::string& path) override { return path == "DualSense"; }
  bool isFile(const std::string& path) override {
    // Cuts the folder off before the lookup: DualSense/padrelay is looked up as padrelay. The
    // prefix test then turns down the same name in any other folder.
    return std::find(files.begin(), files.end(), path.substr(path.find('/') + 1)) != files.end() &&
           path.starts_with("DualSense/");
  }
  std::uint32_t processId() override { return 4242; }
  std::string ownProgram() override { return "padrelay.exe"; }
  std::string holdFileOpen(const std::string& path, std::string_view text) override {
    // Recorded before the outcome is returned, so a refused attempt still appears in calls; start
    // does the same.
    calls.push_back("hold " + path);
    EXPECT_FALSE(text.empty()) << "the game writes to the file once";
    return hold_failure;
  }
  std::string start(const std::string& folder, const std::string& name,
                    const std::vector<std::string>& arguments) override {
    std::string call = "start " + folder + "/" + name;
    for (const auto& argument : arguments) call += " " + argument;
    calls.push_back(call);
    const auto failure = start_failure.find(name);
    return failure == start_failure.end() ? std::string() : failure->second;
  }
};

TEST_F(PluginTest, UnderWineTheNativeRelayStartsBoundToTheGamesFile) {
  fs::create_directory("Tallowmere");
  const std::string native =
      "padrelay started in DualSense (native padrelay, as the game runs "
      "under Wine), to end with the game";
  const std::string exe = "padrelay started in DualSense (padrelay.exe), to end with the game";
  // The game holds the file by its path from the game's folder, while the relay is given the bare
  // name, as it is started in DualSense.
  const std::string hold = "hold DualSense/padrelay.game";
  const std::string start_native = "start DualSense/padrelay --game-file padrelay.game";
  const std::string start_exe = "start DualSense/padrelay.exe --game-pid 4242";
  const struct {
    const char* what;
    bool wine;
    std::vector<std::string> files;
    std::string hold_failure;
    std::map<std::string, std::string> start_failure;
    Messages calls;
    std::string log;
  } cases[] = {
      {"Wine, both programs",
       true,
       {"padrelay", "padrelay.exe"},
       "",
       {},
       {hold, start_native},
       native},
      {"Wine, the native one alone", true, {"padrelay"}, "", {}, {hold, start_native}, native},
      {"Wine, padrelay.exe alone", true, {"padrelay.exe"}, "", {}, {start_exe}, exe},
      {"Windows, both programs", false, {"padrelay", "padrelay.exe"}, "", {}, {start_exe}, exe},
      {"Wine, the game's file refused",
       true,
       {"padrelay", "padrelay.exe"},
       "Windows error 5",
       {},
       {hold, start_exe},
       "padrelay started in DualSense (padrelay.exe; the native padrelay failed: cannot create "
       "DualSense/padrelay.game: Windows error 5), to end with the game"},
      {"Wine, the native one refused",
       true,
       {"padrelay", "padrelay.exe"},
       "",
       {{"padrelay", "Windows error 193"}},
       {hold, start_native, start_exe},
       "padrelay started in DualSense (padrelay.exe; the native padrelay failed: Windows error "
       "193), to end with the game"},
      {"Wine, the native one refused and no padrelay.exe",
       true,
       {"padrelay"},
       "",
       {{"padrelay", "Windows error 193"}},
       {hold, start_native},
       "padrelay not started: DualSense/padrelay.exe is missing; the native padrelay failed: "
       "Windows error 193"},
      {"Wine, neither",
       true,
       {},
       "",
       {},
       {},
       "padrelay not started: DualSense/padrelay.exe is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The start happens once per game, so without this every case after the first would make no
    // calls and log nothing.
    hapticfeed::forgetRelayStart();
    // Removes the previous case's line, since the log is compared whole below.
    fs::remove("Tallowmere/Log.log");
    FakeRelaySystem system;
    system.wine = c.wine;
    system.files = c.files;
    system.hold_failure = c.hold_failure;
    system.start_failure = c.start_failure;
    hapticfeed::startRelayOnce(system);
    // The order matters: the file is held before the native relay starts, and padrelay.exe is
    // tried only after the native one has failed. If padrelay.exe is missing as well, no third
    // call follows, as in the case with hold and start_native alone.
    EXPECT_EQ(system.calls, c.calls);
    EXPECT_EQ(logMessages(), Messages{c.log});
  }
}

}  // namespace
}  // namespace plugin_test
