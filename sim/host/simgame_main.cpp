// simgame: the simulated game on Linux. It loads the portable plug-in, runs its script frame by
// frame from a scenario and answers its natives from the game model; the host operations the
// plug-in imports are the fake host's, exported from this executable.
//
//   simgame [--fast] [--calls] [--trace FILE] [--status FILE] [--plugin FILE] GAME_FOLDER SCENARIO
//
// GAME_FOLDER becomes the working folder (where "DualSense/" and "Tallowmere/" live); --status
// names the status file as seen from there (default "DualSense/inputs.dat"). Other paths are taken
// from where simgame was started.

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "game/fake_host.hpp"
#include "game_driver.hpp"
#include "scenario.hpp"

namespace {

using LibraryEntry = int (*)(void* module, std::uint32_t reason);

constexpr std::string_view kUsage =
    "usage: simgame [--fast] [--calls] [--trace FILE] [--status FILE] [--plugin FILE] GAME_FOLDER "
    "SCENARIO\n";

class PortablePlugin final : public sim::PluginLibrary {
 public:
  PortablePlugin(void* handle, LibraryEntry entry) : handle_(handle), entry_(entry) {}
  void* module() const override { return handle_; }
  void load() override { entry_(handle_, 1); }
  void unload() override { entry_(handle_, 0); }

 private:
  void* handle_;
  LibraryEntry entry_;
};

struct Arguments {
  sim::DriveOptions options;
  std::optional<std::filesystem::path> trace;
  std::filesystem::path plugin;
  std::filesystem::path game_folder;
  std::filesystem::path scenario;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
#ifdef SIMGAME_DEFAULT_PLUGIN
  arguments.plugin = SIMGAME_DEFAULT_PLUGIN;
#endif
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--fast") {
      arguments.options.real_time = false;
    } else if (argument == "--calls") {
      arguments.options.print_calls = true;
    } else if (argument == "--trace" && has_value) {
      arguments.trace = std::filesystem::absolute(argv[++i]);
    } else if (argument == "--status" && has_value) {
      arguments.options.status_file = argv[++i];
    } else if (argument == "--plugin" && has_value) {
      arguments.plugin = std::filesystem::absolute(argv[++i]);
    } else if (argument.starts_with("--") || positional == 2) {
      return std::nullopt;
    } else {
      (positional++ == 0 ? arguments.game_folder : arguments.scenario) = argument;
    }
  }
  if (positional != 2 || arguments.plugin.empty()) return std::nullopt;
  return arguments;
}

// Leaves without running a destructor: the script's thread is parked inside the plug-in for good.
[[noreturn]] void leave(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::cerr << kUsage;
    return 1;
  }
  sim::Scenario scenario;
  try {
    scenario = sim::load_scenario(arguments->scenario);
  } catch (const sim::ScenarioError& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  std::ofstream trace_file;
  if (arguments->trace) {
    trace_file.open(*arguments->trace, std::ios::binary | std::ios::trunc);
    if (!trace_file) {
      std::cerr << "cannot write the frame trace " << *arguments->trace << '\n';
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::current_path(arguments->game_folder, error);
  if (error) {
    std::cerr << "cannot enter the game folder " << arguments->game_folder << ": "
              << error.message() << '\n';
    return 1;
  }

  // The plug-in resolves the host operations against this executable, so it must be loaded now.
  void* handle = dlopen(arguments->plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::cerr << "cannot load the plug-in: " << dlerror() << '\n';
    return 2;
  }
  auto* entry = reinterpret_cast<LibraryEntry>(dlsym(handle, "hapticfeedLibraryEntry"));
  if (entry == nullptr) {
    std::cerr << "the plug-in has no hapticfeedLibraryEntry\n";
    return 2;
  }

  sim::FakeHost& host = sim::host();
  host.reset();
  PortablePlugin plugin(handle, entry);
  std::ostream null_stream(nullptr);
  sim::TraceWriter trace(trace_file.is_open() ? static_cast<std::ostream&>(trace_file)
                                              : null_stream);
  trace.comment("simgame " + arguments->scenario.string());
  const int status = sim::drive_game(host, plugin, scenario, arguments->options, trace, std::cout);
  trace_file.flush();
  leave(status);
}
