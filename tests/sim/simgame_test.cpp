// simgame end to end: the portable plug-in loaded into the simulated game, run through scenarios.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "contract/bridge_contract.hpp"
#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using simtest::read_file;
using simtest::write_file;

const fs::path kScenarios = SIM_SCENARIO_DIR;

// Counts occurrences, not lines: a caller that means a whole log message puts "] " before it and a
// line end after it, so longer lines that merely contain it do not count.
int count_lines(const std::string& text, const std::string& message) {
  int count = 0;
  for (std::size_t at = text.find(message); at != std::string::npos;
       at = text.find(message, at + 1)) {
    ++count;
  }
  return count;
}

// A game folder with its "DualSense" and "Tallowmere" folders, and a simgame run in it.
class SimGame : public ::testing::Test {
 protected:
  // folder_ is built before this body runs, so game() already exists. Each test gets a fixture of
  // its own and so starts with empty folders.
  SimGame() {
    fs::create_directory(game() / "DualSense");
    fs::create_directory(game() / "Tallowmere");
  }

  fs::path game() const { return folder_.path(); }
  fs::path status_file() const { return game() / "DualSense" / contract::kStatusFileName; }
  std::string log() const { return read_file(game() / "Tallowmere" / "Log.log"); }

  // Runs the scenario as fast as possible and reads the trace back.
  sim::Trace run(const fs::path& scenario, std::vector<std::string> extra = {}) {
    // Options go before the two positional arguments, so extra is put in between.
    std::vector<std::string> argv = {SIMGAME_PATH, "--fast", "--trace", trace_path().string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(game().string());
    argv.push_back(scenario.string());
    // The game folder is also the working folder, so relative paths in extra count from there. The
    // default deadline of run_process turns a hang into exit code -1.
    result_ = simtest::run_process(argv, game());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(result_.exit_code, 0) << result_.output;
    return sim::parse_trace(read_file(trace_path()));
  }

  fs::path trace_path() const { return game() / "frames.trace"; }

  simtest::ScratchFolder folder_;
  simtest::ProcessResult result_;
};

// For runs in which the script is loaded once: a reload gives a second unregistration and would
// fail here. A failed ASSERT leaves this function but not the calling test.
void expect_clean_end(const sim::Trace& trace) {
  ASSERT_TRUE(trace.end.has_value());
  EXPECT_EQ(trace.end->at("unknown_natives"), 0);
  EXPECT_EQ(trace.end->at("protocol_errors"), 0);
  ASSERT_EQ(trace.unregistrations.size(), 1U);
  EXPECT_EQ(trace.unregistrations[0].second, "ok");
}

class SimGameScenario : public SimGame, public ::testing::WithParamInterface<const char*> {};

TEST_P(SimGameScenario, StatusFileFollowsTheGameFrameByFrame) {
  const fs::path scenario_file = kScenarios / GetParam();
  const sim::Scenario scenario = sim::load_scenario(scenario_file);
  const sim::Trace trace = run(scenario_file);
  for (const std::string& fault : simtest::check_trace(scenario, trace, "\n")) {
    ADD_FAILURE() << fault;
  }
  ASSERT_EQ(trace.registrations.size(), 1U);
  EXPECT_EQ(trace.registrations[0], (std::pair<std::int64_t, std::string>{0, "ok"}));
  expect_clean_end(trace);
  // The script starts with its 500 ms wait: the first pass comes half a second of frames later.
  EXPECT_EQ(trace.waits().front(), 500U);
  // At 30 frames a second this is frame 15: frame 14 must still have no file and frame 15 must
  // have one. The halving holds for even frame rates; at 25, frame 12 is at 480 ms and the first
  // pass would fall on 13.
  const auto first_pass = static_cast<std::size_t>(scenario.frame_rate / 2);
  EXPECT_FALSE(trace.frames.at(first_pass - 1).file.has_value());
  EXPECT_TRUE(trace.frames.at(first_pass).file.has_value());
}

INSTANTIATE_TEST_SUITE_P(Areas, SimGameScenario,
                         ::testing::Values("gun.scenario", "activities.scenario",
                                           "throwables.scenario", "mounted.scenario",
                                           "gates.scenario", "vitals.scenario", "demo.scenario"),
                         [](const auto& param_info) {
                           // Test names may hold letters, digits and underscores, so the ending is
                           // cut off: "gun.scenario" becomes "gun".
                           std::string name = param_info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(SimGame, SettingsFileAppliedAndLogged) {
  // The last line has no "=", to show that a bad line is logged while the settings before it still
  // apply.
  write_file(game() / "DualSense" / contract::kSettingsFileName,
             "; feel of the triggers\r\n"
             "[Settings]\r\n"
             "WeaponDegregationStiffness=0\r\n"
             "HealthIndication=-1\r\n"
             "StaminaIndication=0\r\n"
             "LeftTriggerMode= 2\r\n"
             "not a setting\r\n");
  // The modes still follow the scenario; what is switched off reads as neutral.
  const fs::path scenario = kScenarios / "vitals.scenario";
  // The overrides replace these keys in each step, whatever the scenario expects of them. The
  // space in " 2" matters: the value reaches the status file just as it stands after the "=".
  const auto faults = simtest::check_trace(sim::load_scenario(scenario), run(scenario), "\n",
                                           {{"STIFFNESS", "0.000000"},
                                            {"HEALTH", "1.000000"},
                                            {"PULSE_RATE", "0.000000"},
                                            {"HEALTH_OVERPOWERED", "0"},
                                            {"LEFT_TRIGGER_MODE", " 2"}});
  for (const std::string& fault : faults) ADD_FAILURE() << fault;

  const std::string text = log();
  // Parts other than the year may have one or two digits, so the pattern fits with or without
  // leading zeros.
  const std::string stamp = R"(\[\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{1,2}:\d{1,2}\] )";
  EXPECT_TRUE(std::regex_search(
      text, std::regex(stamp + "loading settings file: DualSense/Settings.ini\n")))
      << text;
  EXPECT_TRUE(std::regex_search(
      text, std::regex(stamp + "cannot parse line: not a setting, please make sure it is assembled "
                               "of the correct format \\(<setting_name>=<settings_value>\\)\\.\n")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(stamp + "settings file loaded\n"))) << text;
  // One run has many passes but loads the settings once, when the script starts.
  EXPECT_EQ(count_lines(text, "settings file loaded"), 1);
}

TEST_F(SimGame, AbsoluteInputFilePathMovesTheStatusFile) {
  const fs::path elsewhere = game() / "elsewhere";
  fs::create_directory(elsewhere);
  write_file(game() / "DualSense" / contract::kSettingsFileName,
             "InputFilePath=" + elsewhere.string() + "\n");
  const fs::path scenario = kScenarios / "throwables.scenario";
  // The setting moves where the plug-in writes, and --status moves where the simulated game looks
  // when it records the trace. Both must name the same file, or the trace would not show what was
  // written.
  const sim::Trace trace =
      run(scenario, {"--status", (elsewhere / contract::kStatusFileName).string()});
  for (const std::string& fault : simtest::check_trace(sim::load_scenario(scenario), trace, "\n")) {
    ADD_FAILURE() << fault;
  }
  // The usual place must stay empty, so the file was moved and not written twice.
  EXPECT_FALSE(fs::exists(status_file()));
}

TEST_F(SimGame, SettingThatIsNoNumberFailsEveryPassLeavesTheFileAndIsLoggedOnce) {
  write_file(game() / "DualSense" / contract::kSettingsFileName,
             "WeaponDegregationStiffness=yes\n");
  const sim::Trace trace = run(kScenarios / "gun.scenario");
  const std::string message = "Fatal: invalid stoi argument, check the logs for more info.";
  int passes = 0;
  for (std::size_t frame = 0; frame < trace.frames.size(); ++frame) {
    const sim::TraceFrame& record = trace.frames[frame];
    EXPECT_FALSE(record.file.has_value()) << "frame " << frame;
    // A pass ends with wait 0; the script's first wait of 500 does not count as one.
    const bool pass = record.waits == std::vector<std::uint32_t>{0};
    passes += pass ? 1 : 0;
    // Each pass shows the notice once and other frames show none, although the log below takes it
    // a single time.
    EXPECT_EQ(record.notices, pass ? std::vector<std::string>{message} : std::vector<std::string>{})
        << "frame " << frame;
  }
  EXPECT_EQ(passes, 105);  // 120 frames less the 15 of the first wait: the loop keeps running
  // The log has the failure once: it repeats within the minute and never ends in this run.
  const std::string text = log();
  EXPECT_EQ(count_lines(text, "] Something wrong happened\n"), 1);
  EXPECT_EQ(count_lines(text, "] " + message + "\n"), 1);
  expect_clean_end(trace);
}

TEST_F(SimGame, NoFoldersNoFilesAndTheScriptRunsOn) {
  fs::remove(game() / "DualSense");
  fs::remove(game() / "Tallowmere");
  const sim::Trace trace = run(kScenarios / "gun.scenario");
  for (const sim::TraceFrame& frame : trace.frames) EXPECT_FALSE(frame.file.has_value());
  // One wait of 500 in frame 0 and one wait of 0 in each of the 105 passes, so no pass was lost.
  EXPECT_EQ(trace.waits().size(), 106U);
  EXPECT_FALSE(fs::exists(game() / "DualSense"));
  EXPECT_FALSE(fs::exists(game() / "Tallowmere"));
  expect_clean_end(trace);
}

// A FIFO in place of each file the plug-in opens: the game loop must run through the scenario,
// never waiting for a peer on the FIFO.
class SimGameFifo : public SimGame, public ::testing::WithParamInterface<const char*> {};

TEST_P(SimGameFifo, NeitherHangsTheGameNorIsTakenForTheFile) {
  const fs::path fifo = game() / GetParam();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The trace reads a file of its own: the host's reading of a FIFO would block the host itself.
  const sim::Trace trace = run(kScenarios / "gun.scenario", {"--status", "DualSense/traced"});
  EXPECT_EQ(trace.waits().size(), 106U);
  // The FIFO must not have been replaced by a regular file on the way.
  EXPECT_TRUE(fs::is_fifo(fifo));
  expect_clean_end(trace);
}

INSTANTIATE_TEST_SUITE_P(Files, SimGameFifo,
                         ::testing::Values("DualSense/inputs.dat", "DualSense/Settings.ini",
                                           "Tallowmere/Log.log"),
                         [](const auto& param_info) {
                           // "DualSense/inputs.dat" gives "inputs": the slash is at 9 and the dot
                           // at 16, so 16 - 9 - 1 = 6 characters are taken from position 10.
                           std::string name = param_info.param;
                           return name.substr(name.find('/') + 1,
                                              name.find('.') - name.find('/') - 1);
                         });

// A tmpfs of its own for the status file's folder (root only), named in the settings.
class SimGameMounted : public SimGame {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running; TearDown still runs, and mounted_ tells it
    // there is nothing to undo.
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    fs::create_directory(folder());
    write_file(game() / "DualSense" / contract::kSettingsFileName,
               "InputFilePath=" + folder().string() + "\n");
  }
  void TearDown() override {
    // Has to happen before the fixture is destroyed, as ScratchFolder cannot delete a folder that
    // is still a mount point.
    if (mounted_ && std::system(("umount " + folder().string()).c_str()) != 0) {
      ADD_FAILURE() << "cannot unmount " << folder();
    }
  }
  void mount(const std::string& options) {
    const std::string command = "mount -t tmpfs -o " + options + " tmpfs " + folder().string();
    // A failed ASSERT returns from this helper, so mounted_ is set just when there is a mount to
    // undo.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    mounted_ = true;
  }
  fs::path folder() const { return game() / "mounted"; }
  fs::path status() const { return folder() / contract::kStatusFileName; }

 private:
  bool mounted_ = false;
};

TEST_F(SimGameMounted, AFullDiskIsRetriedUntilTheStatusFileFits) {
  mount("size=8k");
  {
    // Fill every block; the status file's own inode can still be made, its bytes cannot.
    std::ofstream filler(folder() / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    const auto length = static_cast<std::streamsize>(block.size());
    // Goes on until the stream fails for want of space. The block around it closes the file before
    // the game starts.
    while (filler.write(block.data(), length)) {
    }
  }
  // Thirty seconds in real time, as --fast is not given, so the game is still running when room is
  // made for the file.
  write_file(game() / "steady.scenario", "frame rate 20\n30 s: holding bow\n");
  const int pid = simtest::start_process({SIMGAME_PATH, "--status", status().string(),
                                          game().string(), (game() / "steady.scenario").string()},
                                         game(), {}, game() / "console.txt");
  const auto poll = [](const std::function<bool()>& condition) {
    // 300 rounds of 50 ms give a condition about 15 s to come true.
    for (int round = 0; round < 300; ++round) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  // The first pass's truncating open makes the file; its bytes find no room.
  EXPECT_TRUE(poll([&] { return fs::exists(status()); }));
  // Four frames at 20 a second, which leaves time for further passes before the size is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(fs::file_size(status()), 0U);
  fs::remove(folder() / "filler");
  // Kept in a variable and checked after stop_process: the game must be gone before TearDown
  // unmounts, or the folder may still be in use.
  const bool written = poll([&] { return read_file(status()).starts_with("MODE=THROWABLE\n"); });
  simtest::stop_process(pid);
  EXPECT_TRUE(written) << read_file(game() / "console.txt");
}

TEST_F(SimGameMounted, AReadOnlyFolderLeavesNoFileAndTheGameRunsOn) {
  mount("ro,size=64k");
  const sim::Trace trace = run(kScenarios / "gun.scenario", {"--status", status().string()});
  EXPECT_EQ(trace.waits().size(), 106U);
  EXPECT_FALSE(fs::exists(status()));
  expect_clean_end(trace);
}

TEST_F(SimGame, ReloadedScriptStartsOverAndReadsItsSettingsAgain) {
  const fs::path scenario = kScenarios / "reload.scenario";
  const sim::Trace trace = run(scenario);
  for (const std::string& fault : simtest::check_trace(sim::load_scenario(scenario), trace, "\n")) {
    ADD_FAILURE() << fault;
  }
  // The old script leaves and the new one registers in the same frame 30. That makes two
  // unregistrations in the run, so expect_clean_end does not fit here.
  const std::vector<std::pair<std::int64_t, std::string>> registered = {{0, "ok"}, {30, "ok"}};
  EXPECT_EQ(trace.registrations, registered);
  const std::vector<std::pair<std::int64_t, std::string>> unregistered = {{30, "ok"}, {60, "ok"}};
  EXPECT_EQ(trace.unregistrations, unregistered);
  // A single 500 shows that the old script made no further pass in this frame.
  EXPECT_EQ(trace.frames.at(30).waits, std::vector<std::uint32_t>{500});
  // While the new script waits, the file keeps what the old one wrote last.
  const auto kept = simtest::parse_status_file(trace.frames.at(44).file.value(), "\n");
  EXPECT_EQ(kept.value("MODE"), "GUN_MANUAL");
  // Once for each start, so the new script looked for the settings file again.
  EXPECT_EQ(count_lines(log(), "Unable to load from data file, please make sure it exists."), 2);
}

TEST_F(SimGame, RealTimePacesFramesAtTheFrameRate) {
  write_file(game() / "short.scenario", "frame rate 20\n1 s: holding bow\n");
  const auto started = std::chrono::steady_clock::now();
  const auto result = simtest::run_process(
      {SIMGAME_PATH, "--calls", game().string(), (game() / "short.scenario").string()}, game());
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Frame 19 starts 950 ms after frame 0; a loaded machine can only make it later.
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_NE(result.output.find("0x217E9DC48139933D player_id() -> 0x0000000000000000"),
            std::string::npos)
      << result.output;
  // Fifteen characters up to and including the line end, then the first of the next line, which
  // also proves that the line end is a bare "\n".
  EXPECT_EQ(read_file(status_file()).substr(0, 16), "MODE=THROWABLE\nS");
}

TEST_F(SimGame, BadCommandLinesAndScenariosAreRefused) {
  write_file(game() / "broken.scenario", "1 s: holding a_banjo\n");
  // Exit code 1 covers a bad command line, scenario or game folder, and 2 a plug-in that cannot be
  // loaded. The text is matched as a part of the output, standard error included.
  const struct {
    std::vector<std::string> argv;
    int exit_code;
    const char* output;
  } cases[] = {
      {{SIMGAME_PATH}, 1, "usage: simgame"},
      {{SIMGAME_PATH, "--loud", game().string(), "x"}, 1, "usage: simgame"},
      {{SIMGAME_PATH, game().string(), (game() / "broken.scenario").string()},
       1,
       "line 1: unknown weapon \"a_banjo\""},
      {{SIMGAME_PATH, game().string(), (game() / "none.scenario").string()}, 1, "cannot read"},
      {{SIMGAME_PATH, (game() / "no-folder").string(), (kScenarios / "gun.scenario").string()},
       1,
       "cannot enter the game folder"},
      {{SIMGAME_PATH, "--plugin", (game() / "none.so").string(), game().string(),
        (kScenarios / "gun.scenario").string()},
       2,
       "cannot load the plug-in"},
  };
  for (const auto& c : cases) {
    const auto result = simtest::run_process(c.argv, game());
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
  }
}

}  // namespace
