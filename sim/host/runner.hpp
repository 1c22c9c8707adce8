#pragma once
// The command line and run sequence shared by the two simulated-game programs: simgame on Linux
// and asirunner under Windows (or Wine). Only loading the plug-in and choosing the host are each
// platform's own.
//
//   PROGRAM [--fast] [--calls] [--time-passes] [--trace FILE] [--status FILE] [PLUGIN_OPTION FILE]
//   GAME_FOLDER
//           SCENARIO
//
// GAME_FOLDER becomes the working folder; --status names the status file as seen from there. The
// other paths are taken from where the program was started.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "game/fake_host.hpp"
#include "game_driver.hpp"
#include "scenario.hpp"

namespace sim {

// What sets one runner program's command line apart.
struct RunnerCommand {
  std::string_view program;              // in the usage text and the trace's heading
  std::string_view plugin_option;        // the option naming the plug-in file
  std::filesystem::path default_plugin;  // empty: the option is required
  // Linux names its paths in quotes; Windows prints them bare, where quoting would double every
  // backslash.
  bool quote_paths = true;
};

struct RunnerArguments {
  DriveOptions options;
  std::optional<std::filesystem::path> trace;
  std::filesystem::path plugin;
  std::filesystem::path game_folder;
  std::filesystem::path scenario;
};

// Gives nothing for a command line that is not understood or names no plug-in.
std::optional<RunnerArguments> parse_runner_arguments(const RunnerCommand& command, int argc,
                                                      char** argv);

// A run made ready: the scenario is loaded, the frame trace open and the game folder entered.
class Runner {
 public:
  // Gives nothing after saying why on std::cerr (the usage text for a bad command line); the
  // program then exits with status 1.
  static std::optional<Runner> prepare(const RunnerCommand& command, int argc, char** argv);

  // The plug-in file, made absolute before the game folder was entered.
  const std::filesystem::path& plugin() const { return arguments_.plugin; }

  // Drives the scenario and leaves with drive_game's status without running a destructor: the
  // script's thread or fiber may stay parked inside the plug-in for good.
  [[noreturn]] void run_and_leave(FakeHost& host, PluginLibrary& plugin);

 private:
  Runner(std::string_view program, RunnerArguments arguments, Scenario scenario,
         std::ofstream trace_file);

  std::string program_;
  RunnerArguments arguments_;
  Scenario scenario_;
  std::ofstream trace_file_;
};

}  // namespace sim
