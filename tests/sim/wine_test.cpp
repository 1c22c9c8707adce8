// The Windows build under Wine: the real hapticfeed.asi loaded by asirunner.exe beside the stand-in
// ScriptHookRDR2.dll, its import table, and padrelay.exe starting without a pad.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "contract/bridge_contract.hpp"
#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using simtest::read_file;
using simtest::write_file;

const fs::path kScenarios = SIM_SCENARIO_DIR;
const fs::path kWindowsBuild = WINDOWS_BUILD_DIR;

// Sets the Wine prefix to use and turns off Wine's own debug channels, so that captured output
// holds what the programs print.
const std::map<std::string, std::string> kWineEnvironment = {{"WINEPREFIX", WINE_PREFIX},
                                                             {"WINEDEBUG", "-all"}};

// Walks the build tree and returns the first regular file with exactly this name; directory order
// is unspecified, so the name should occur once. A build folder that cannot be opened gives an end
// iterator and thus nullopt, the same answer as a name not found.
std::optional<fs::path> find_in_build(const std::string& name) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(kWindowsBuild, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (it->path().filename() == name && it->is_regular_file()) return it->path();
  }
  return std::nullopt;
}

// For files a test cannot do without: a missing one throws, where find_in_build lets the caller
// skip the test instead.
fs::path built(const std::string& name) {
  const auto path = find_in_build(name);
  if (!path) throw std::runtime_error(name + " is not in " + kWindowsBuild.string());
  return *path;
}

// A game folder laid out as the game's: the program, the host library and the .asi side by side.
class WineGame : public ::testing::Test {
 protected:
  WineGame() {
    for (const char* name : {"asirunner.exe", "ScriptHookRDR2.dll"}) {
      fs::copy_file(built(name), game() / name);
    }
    // Taken from its fixed place in the build, not searched for by name; copy_file throws if it is
    // not there.
    fs::copy_file(kWindowsBuild / "plugin" / "hapticfeed.asi", game() / "hapticfeed.asi");
    // Both folders must exist before a run: tests put Settings.ini or a relay into DualSense
    // beforehand, and read the plug-in's log from Tallowmere afterwards.
    fs::create_directory(game() / "DualSense");
    fs::create_directory(game() / "Tallowmere");
  }

  fs::path game() const { return folder_.path(); }

  // Plays one scenario to its end with the game folder as working directory, which is why the
  // trace and the scenario are given by bare name. A bad exit code is recorded but does not stop
  // the test, so the trace is still parsed and the caller's checks add to the picture.
  sim::Trace run(const std::string& scenario) {
    fs::copy_file(kScenarios / scenario, game() / scenario, fs::copy_options::overwrite_existing);
    result_ = simtest::run_process(
        {WINE64_PATH, "asirunner.exe", "--fast", "--trace", "frames.trace", ".", scenario}, game(),
        kWineEnvironment, std::chrono::seconds(300));
    EXPECT_EQ(result_.exit_code, 0) << result_.output;
    return sim::parse_trace(read_file(game() / "frames.trace"));
  }

  simtest::ScratchFolder folder_;
  simtest::ProcessResult result_;
};

class WineScenario : public WineGame, public ::testing::WithParamInterface<const char*> {};

TEST_P(WineScenario, AsiRegistersWaitsAndWritesTheStatusFileWithCrLf) {
  const sim::Trace trace = run(GetParam());
  // The registration carried the .asi's own module handle.
  ASSERT_EQ(trace.registrations, (std::vector<std::pair<std::int64_t, std::string>>{{0, "ok"}}));
  // at() throws on an empty list, so a plug-in that never waited fails here rather than reading
  // past the end.
  EXPECT_EQ(trace.waits().at(0), 500U);
  // check_trace returns one text for each deviation from the scenario, and each becomes a failure
  // of its own, so one run shows them all.
  for (const std::string& fault :
       simtest::check_trace(sim::load_scenario(kScenarios / GetParam()), trace, "\r\n")) {
    ADD_FAILURE() << fault;
  }
  // Fatal, because the next lines dereference the optional; the size check further down guards the
  // index in the same way.
  ASSERT_TRUE(trace.end.has_value());
  EXPECT_EQ(trace.end->at("unknown_natives"), 0);
  EXPECT_EQ(trace.end->at("protocol_errors"), 0);
  ASSERT_EQ(trace.unregistrations.size(), 1U);
  EXPECT_EQ(trace.unregistrations[0].second, "ok");
}

INSTANTIATE_TEST_SUITE_P(Areas, WineScenario,
                         ::testing::Values("gun.scenario", "throwables.scenario",
                                           "mounted.scenario", "vitals.scenario"),
                         [](const auto& param_info) {
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameter's name, so the text from the dot on is cut: "gun.scenario"
                           // becomes "gun".
                           std::string name = param_info.param;
                           return name.substr(0, name.find('.'));
                         });

TEST_F(WineGame, SettingsFileAppliedAndLoggedWithCrLf) {
  // Written before the run, since the plug-in reads it while the game is running. The last line
  // has no equals sign: it must be logged as unparsable while the lines before it still take
  // effect.
  write_file(
      game() / "DualSense" / contract::kSettingsFileName,
      "WeaponDegregationStiffness=0\r\nHealthIndication=0\r\nLeftTriggerMode=3\r\nbroken\r\n");
  const sim::Trace trace = run("vitals.scenario");
  // The last argument gives the status values expected under these settings: HealthIndication=0
  // shows as HEALTH 1.000000 with HEALTH_OVERPOWERED 0, and LeftTriggerMode=3 arrives as
  // LEFT_TRIGGER_MODE 3.
  const auto faults = simtest::check_trace(
      sim::load_scenario(kScenarios / "vitals.scenario"), trace, "\r\n",
      {{"HEALTH", "1.000000"}, {"HEALTH_OVERPOWERED", "0"}, {"LEFT_TRIGGER_MODE", "3"}});
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  const std::string log = read_file(game() / "Tallowmere" / "Log.log");
  // One or two digits are accepted in each field but the year, so a time of 9:5:2 matches as well
  // as 09:05:02. The trailing space belongs to the stamp, so the message must follow it directly.
  const std::string stamp = R"(\[\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d{1,2}:\d{1,2}\] )";
  EXPECT_TRUE(std::regex_search(
      log, std::regex(stamp + "loading settings file: DualSense/Settings.ini\r\n")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(stamp + "cannot parse line: broken, please make")))
      << log;
  // Expected despite the broken line: one bad line does not make the whole file fail.
  EXPECT_TRUE(std::regex_search(log, std::regex(stamp + "settings file loaded\r\n"))) << log;
}

TEST_F(WineGame, ReloadFreesTheAsiAndLoadsItAfresh) {
  const sim::Trace trace = run("reload.scenario");
  // The second registration and the first unregistration share the number 30: the old copy leaves
  // and the fresh one registers at the same point. The 60 below is the second copy's own
  // unregistration, so each load is paired with one unload.
  const std::vector<std::pair<std::int64_t, std::string>> registered = {{0, "ok"}, {30, "ok"}};
  EXPECT_EQ(trace.registrations, registered);
  const std::vector<std::pair<std::int64_t, std::string>> unregistered = {{30, "ok"}, {60, "ok"}};
  EXPECT_EQ(trace.unregistrations, unregistered);
  for (const std::string& fault :
       simtest::check_trace(sim::load_scenario(kScenarios / "reload.scenario"), trace, "\r\n")) {
    ADD_FAILURE() << fault;
  }
}

// The .asi starts the relay beside it (here the Windows relay with the virtual pad linked in, as
// DualSense\padrelay.exe): the pad follows the game, and the game's end ends the relay cleanly.
class WinePadrelayByTheGame : public WineGame {};

TEST_F(WinePadrelayByTheGame, TheAsiStartsTheRelayAndTheGamesEndEndsIt) {
  const auto relay = find_in_build("padrelay_vds.exe");
  if (!relay) GTEST_SKIP() << "the Windows build has no padrelay_vds.exe";
  // Renamed on the way, as the plug-in looks for padrelay.exe in DualSense.
  fs::copy_file(*relay, game() / "DualSense" / "padrelay.exe");
  const fs::path trace = game() / "pad.trace";
  const std::string scenario = "chain-gunfight.scenario";
  fs::copy_file(kScenarios / scenario, game() / scenario);
  std::map<std::string, std::string> environment = kWineEnvironment;
  // Passed on by the game to the relay it starts.
  environment["VDS_BUS"] = "usb";
  environment["VDS_TRACE"] = trace.string();
  // Returns when the game's process is over, at which point the relay may still be closing the
  // pad; hence the polling below.
  const simtest::ProcessResult game_run =
      simtest::run_process({WINE64_PATH, "asirunner.exe", ".", scenario}, game(), environment,
                           std::chrono::seconds(300));
  EXPECT_EQ(game_run.exit_code, 0) << game_run.output;

  // The game's end wakes the relay at once; it then closes the pad.
  const fs::path log = game() / "DualSense" / "padrelay.log";
  const auto ended = [&] { return read_file(trace).find("ev=exit") != std::string::npos; };
  bool relay_ended = false;
  // Up to 600 polls 100 ms apart, so about a minute before giving up.
  for (int attempt = 0; attempt < 600 && !relay_ended; ++attempt) {
    relay_ended = ended();
    if (!relay_ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(relay_ended) << read_file(log);
  // Read afresh after the exit event has been seen, so that what the relay did while closing is
  // included.
  const std::string pad = read_file(trace);
  // The revolver reached the pad: its right trigger's pulse.
  EXPECT_NE(pad.find("right=Pulse rp=0,90"), std::string::npos) << pad;
  EXPECT_NE(pad.find("bar=released"), std::string::npos) << pad;
  const std::string relay_log = read_file(log);
  // The Windows relay ends its log lines with CR LF; the native one, checked further down, writes
  // a bare LF.
  EXPECT_NE(relay_log.find("the game has ended\r\nClosing\r\n"), std::string::npos) << relay_log;
  EXPECT_FALSE(fs::exists(game() / "DualSense" / contract::kRelayStateFileName));
  const std::string plugin_log = read_file(game() / "Tallowmere" / "Log.log");
  EXPECT_NE(plugin_log.find("padrelay started in DualSense (padrelay.exe), to end with the game"),
            std::string::npos)
      << plugin_log;
}

// Under Wine the .asi starts the native padrelay where the folder has one (here the Linux build,
// on the virtual pad through LD_LIBRARY_PATH, which Wine passes on), bound to the game by
// DualSense/padrelay.game: it ends with the game's process however the game ends, the pad cleared,
// and the game's end removes the file.
class WineNativeRelay : public WinePadrelayByTheGame {
 protected:
  // The base constructor has already made the DualSense folder, and environment_ already holds the
  // Wine settings, so this only adds to both. Tests written for the base fixture are not repeated
  // for this one.
  WineNativeRelay() {
    fs::copy_file(PADRELAY_PATH, game() / "DualSense" / "padrelay");
    environment_["LD_LIBRARY_PATH"] = VDS_LIBRARY_DIR;
    environment_["VDS_BUS"] = "usb";
    environment_["VDS_TRACE"] = trace().string();
    // The native relay's per-user lock, apart from any other test's.
    environment_["XDG_RUNTIME_DIR"] = game().string();
  }

  fs::path trace() const { return game() / "pad.trace"; }
  std::string relay_log() const { return read_file(game() / "DualSense" / "padrelay.log"); }
  bool relay_ended() const { return read_file(trace()).find("ev=exit") != std::string::npos; }

  // Waits, polling, as long as a loaded machine may need; the time it took.
  static std::optional<std::chrono::milliseconds> wait_for(const std::function<bool()>& condition) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
      // The condition is tried before the clock, so one that already holds returns at once with a
      // time near zero; nullopt means two minutes passed without it.
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }

  // Shared by the normal end and the kill, which must leave the same traces. Call it once
  // relay_ended() holds: the logs and the pad trace are read a single time here, and only the
  // removal of padrelay.game is waited for.
  void expect_native_relay_ended_with_the_game(const std::string& scenario) {
    const std::string relay = relay_log();
    // The sentence is matched in two halves because the process number between them differs from
    // run to run.
    EXPECT_NE(relay.find("started by the game (process "), std::string::npos) << relay;
    EXPECT_NE(relay.find(", which holds padrelay.game), ends with it\n"), std::string::npos)
        << relay;
    EXPECT_NE(relay.find("the game has ended\nClosing\n"), std::string::npos) << relay;
    const std::string pad = read_file(trace());
    EXPECT_NE(pad.find("right=Pulse rp=0,90"), std::string::npos) << scenario << "\n" << pad;
    EXPECT_NE(pad.find("bar=released"), std::string::npos) << pad;
    EXPECT_FALSE(fs::exists(game() / "DualSense" / contract::kRelayStateFileName));
    // Wine's server closes the game's handles, and deletes the file on close.
    EXPECT_TRUE(wait_for([&] { return !fs::exists(game() / "DualSense" / "padrelay.game"); }));
    const std::string plugin_log = read_file(game() / "Tallowmere" / "Log.log");
    EXPECT_NE(plugin_log.find("padrelay started in DualSense (native padrelay, as the game runs "
                              "under Wine), to end with the game"),
              std::string::npos)
        << plugin_log;
  }

  std::map<std::string, std::string> environment_ = kWineEnvironment;
};

TEST_F(WineNativeRelay, EndsWhenTheGameEnds) {
  const std::string scenario = "chain-gunfight.scenario";
  fs::copy_file(kScenarios / scenario, game() / scenario);
  const simtest::ProcessResult game_run =
      simtest::run_process({WINE64_PATH, "asirunner.exe", ".", scenario}, game(), environment_,
                           std::chrono::seconds(300));
  EXPECT_EQ(game_run.exit_code, 0) << game_run.output;
  // The clock starts after run_process has returned, so the figure printed is the relay's delay
  // behind the game's process.
  const auto took = wait_for([&] { return relay_ended(); });
  ASSERT_TRUE(took.has_value()) << relay_log();
  std::cout << "the relay ended " << took->count() << " ms after the game's process\n";
  expect_native_relay_ended_with_the_game(scenario);
}

TEST_F(WineNativeRelay, EndsWhenTheGamesProcessIsKilled) {
  const std::string scenario = "chain-gunfight.scenario";
  fs::copy_file(kScenarios / scenario, game() / scenario);
  // Wine's loader becomes the game's process: the pid is the game's.
  const int host = simtest::start_process({WINE64_PATH, "asirunner.exe", ".", scenario}, game(),
                                          environment_, game() / "host.txt");
  ASSERT_GT(host, 0);
  // The kill must hit a relay that is already driving the pad; before the first pulse there would
  // be no trigger effect to clear, and the later check for it would fail.
  const auto pulsed =
      wait_for([&] { return read_file(trace()).find("right=Pulse rp=0,90") != std::string::npos; });
  // A failed assertion returns from the test, so the game is stopped first or it would go on
  // running.
  if (!pulsed) simtest::stop_process(host);
  ASSERT_TRUE(pulsed.has_value()) << relay_log();
  ::kill(host, SIGKILL);
  // SIGKILL cannot be caught, so no shutdown code of the plug-in has run: the relay has to notice
  // the end of the process by itself.
  const auto took = wait_for([&] { return relay_ended(); });
  simtest::stop_process(host);
  ASSERT_TRUE(took.has_value()) << relay_log();
  std::cout << "the relay ended " << took->count() << " ms after the game's process was killed\n";
  expect_native_relay_ended_with_the_game(scenario);
}

// objdump's "DLL Name:" blocks: each imported DLL with the names imported from it.
std::map<std::string, std::set<std::string>> import_table(const fs::path& binary) {
  const simtest::ScratchFolder scratch;
  const auto result = simtest::run_process({OBJDUMP_PATH, "-p", binary.string()}, scratch.path());
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::map<std::string, std::set<std::string>> imports;
  std::istringstream lines(result.output);
  std::string line;
  // The set of the DLL whose block is being read, null outside a block. It stays valid while
  // further DLLs are added, since inserting into a std::map moves no elements.
  std::set<std::string>* current = nullptr;
  const std::regex dll_name(R"(^\s*DLL Name: (\S+))");
  // An entry is a hexadecimal address, a decimal number and a name, as in "  1a2b4  12  Sleep",
  // which yields Sleep. The column heading does not fit and is passed over.
  const std::regex entry(R"(^\s+[0-9a-fA-F]+\s+[0-9]+\s+(\S+)\s*$)");
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, dll_name)) {
      // Indexing creates the entry at once, so a DLL from which no name could be read still
      // appears in the result.
      current = &imports[match[1]];
    } else if (line.find_first_not_of(" \t") == std::string::npos) {
      // A blank line closes the block only after a name has been read; one directly below the
      // heading leaves it open.
      if (current != nullptr && !current->empty()) current = nullptr;
    } else if (current != nullptr && std::regex_match(line, match, entry)) {
      current->insert(match[1]);
    }
  }
  return imports;
}

TEST(WineAsi, ImportsTheHostsSixOperationsAndOnlySystemLibraries) {
  const auto imports = import_table(kWindowsBuild / "plugin" / "hapticfeed.asi");
  // Names in MSVC's C++ decoration, which also encodes parameter and return types, so a changed
  // signature fails the comparison just as a missing or additional import does.
  const std::set<std::string> host_operations = {"?scriptRegister@@YAXPEAUHINSTANCE__@@P6AXXZ@Z",
                                                 "?scriptUnregister@@YAXPEAUHINSTANCE__@@@Z",
                                                 "?scriptWait@@YAXK@Z",
                                                 "?nativeInit@@YAX_K@Z",
                                                 "?nativePush64@@YAX_K@Z",
                                                 "?nativeCall@@YAPEA_KXZ"};
  // Fatal, as at() below would throw without the entry.
  ASSERT_TRUE(imports.contains("ScriptHookRDR2.dll"));
  EXPECT_EQ(imports.at("ScriptHookRDR2.dll"), host_operations);
  // No MinGW runtime DLL: libgcc, libstdc++ and winpthread are linked in.
  const std::regex system_library(
      R"((KERNEL32|USER32|ADVAPI32|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll)",
      std::regex::icase);
  for (const auto& [dll, names] : imports) {
    if (dll == "ScriptHookRDR2.dll") continue;
    // The whole name must match, in upper or lower case: kernel32.dll passes, libstdc++-6.dll does
    // not.
    EXPECT_TRUE(std::regex_match(dll, system_library)) << dll;
  }
}

// Advances by one character after each hit, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Where hidapi cannot start at all (Wine 8 lacks functions its Windows backend looks up), the relay
// says what to do instead once, and keeps trying as for any other failure.
TEST(WinePadrelay, StartsWithoutAPadAndRetries) {
  const auto padrelay = find_in_build("padrelay.exe");
  if (!padrelay) GTEST_SKIP() << "the Windows build has no padrelay.exe";
  const simtest::ScratchFolder folder;
  fs::copy_file(*padrelay, folder.path() / "padrelay.exe");
  const fs::path console = folder.path() / "console.txt";
  // Started in the background, because the relay keeps retrying and would not return; it runs
  // until stop_process below.
  const int pid = simtest::start_process({WINE64_PATH, "padrelay.exe"}, folder.path(),
                                         kWineEnvironment, console);
  // Two tries, to see the second.
  const auto seen = [&] {
    return count_of(read_file(folder.path() / "padrelay.log"), "retrying in 5 seconds") >= 2;
  };
  // Leaves ample room for Wine's start and the 5 seconds between tries. Running out of time is no
  // failure in itself; the checks on the log decide.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!seen() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  simtest::stop_process(pid);
  const std::string log = read_file(folder.path() / "padrelay.log");
  // Spelled as the relay writes it; correcting the word here alone would break the match.
  const auto initialised = log.find("Initializaing");
  const auto failed = log.find("failed to initialize controller: ");
  const auto retrying = log.find("retrying in 5 seconds");
  // The console text is added because a relay that failed before opening its log can have left its
  // reason only there.
  ASSERT_NE(initialised, std::string::npos) << log << read_file(console);
  ASSERT_NE(failed, std::string::npos) << log;
  ASSERT_NE(retrying, std::string::npos) << log;
  // Each position is that of the first occurrence, so these two lines check the order within the
  // first try.
  EXPECT_LT(initialised, failed);
  EXPECT_LT(failed, retrying);
  const std::size_t advice = count_of(log, "On Linux, run the native padrelay");
  // Which case applies depends on the Wine installed, so the log itself decides. The advice must
  // appear once although at least two tries were waited for.
  if (count_of(log, "hidapi could not start") > 0) {
    EXPECT_EQ(advice, 1U) << log;
    // Equal positions mean that the very first failure message is the one that goes on with this
    // explanation, not merely some later one.
    EXPECT_EQ(log.find("failed to initialize controller: This system lacks functions"), failed)
        << log;
  } else {
    EXPECT_EQ(advice, 0U) << log;
  }
}

}  // namespace
