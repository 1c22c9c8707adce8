/*
 * Turns a command line into a simulated run. Runner::prepare checks the arguments, loads the
 * scenario, opens the trace if one was asked for and enters the game folder, and gives a Runner
 * only when all of that succeeded. run_and_leave then drives the game and ends the process with
 * the resulting status. The working directory changes at the end of prepare, so it matters on
 * which side of that step a relative path is used.
 */
#include "runner.hpp"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "frame_trace.hpp"

namespace sim {

namespace {

// Streaming a path puts it in quotes and escapes quotes and backslashes inside it; string() gives
// it plain.
std::string shown(const std::filesystem::path& path, bool quoted) {
  if (!quoted) return path.string();
  std::ostringstream text;
  text << path;
  return text.str();
}

}  // namespace

std::optional<RunnerArguments> parse_runner_arguments(const RunnerCommand& command, int argc,
                                                      char** argv) {
  RunnerArguments arguments;
  arguments.plugin = command.default_plugin;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--fast") {
      arguments.options.real_time = false;
    } else if (argument == "--calls") {
      arguments.options.print_calls = true;
    } else if (argument == "--time-passes") {
      arguments.options.time_passes = true;
    } else if (argument == "--trace" && has_value) {
      arguments.trace = std::filesystem::absolute(argv[++i]);
    } else if (argument == "--status" && has_value) {
      arguments.options.status_file = argv[++i];
    } else if (argument == command.plugin_option && has_value) {
      // Fixed against the starting directory before prepare leaves it. The status path above stays
      // as given, so a relative one counts from the game folder.
      arguments.plugin = std::filesystem::absolute(argv[++i]);
    } else if (argument.starts_with("--") || positional == 2) {
      // An option that lacks its value also ends here, since the tests above need has_value, and
      // so does a third positional argument.
      return std::nullopt;
    } else {
      (positional++ == 0 ? arguments.game_folder : arguments.scenario) = argument;
    }
  }
  if (positional != 2 || arguments.plugin.empty()) return std::nullopt;
  return arguments;
}

std::optional<Runner> Runner::prepare(const RunnerCommand& command, int argc, char** argv) {
  auto arguments = parse_runner_arguments(command, argc, argv);
  if (!arguments) {
    std::cerr << "usage: " << command.program
              << " [--fast] [--calls] [--time-passes] [--trace FILE] [--status FILE] ["
              << command.plugin_option << " FILE] GAME_FOLDER SCENARIO\n";
    return std::nullopt;
  }
  Scenario scenario;
  try {
    scenario = load_scenario(arguments->scenario);
  } catch (const ScenarioError& error) {
    std::cerr << error.what() << '\n';
    return std::nullopt;
  }
  std::ofstream trace_file;
  if (arguments->trace) {
    trace_file.open(*arguments->trace, std::ios::binary | std::ios::trunc);
    if (!trace_file) {
      std::cerr << "cannot write the frame trace " << shown(*arguments->trace, command.quote_paths)
                << '\n';
      return std::nullopt;
    }
  }
  // Must come after load_scenario, as the scenario path is not made absolute. The error_code form
  // reports a failure here instead of throwing.
  std::error_code error;
  std::filesystem::current_path(arguments->game_folder, error);
  if (error) {
    std::cerr << "cannot enter the game folder "
              << shown(arguments->game_folder, command.quote_paths) << ": " << error.message()
              << '\n';
    return std::nullopt;
  }
  return Runner(command.program, std::move(*arguments), std::move(scenario), std::move(trace_file));
}

Runner::Runner(std::string_view program, RunnerArguments arguments, Scenario scenario,
               std::ofstream trace_file)
    : program_(program),
      arguments_(std::move(arguments)),
      scenario_(std::move(scenario)),
      trace_file_(std::move(trace_file)) {}

void Runner::run_and_leave(FakeHost& host, PluginLibrary& plugin) {
  // A stream without a buffer drops what is written to it, so the trace calls need no check for
  // whether a trace was asked for.
  std::ostream null_stream(nullptr);
  TraceWriter trace(trace_file_.is_open() ? static_cast<std::ostream&>(trace_file_) : null_stream);
  trace.comment(program_ + " " + arguments_.scenario.string());
  const int status = drive_game(host, plugin, scenario_, arguments_.options, trace, std::cout);
  // _Exit runs no destructors and is not relied on to flush streams, so output still buffered has
  // to be written out first.
  trace_file_.flush();
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

}  // namespace sim
