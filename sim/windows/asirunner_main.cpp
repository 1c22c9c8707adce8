// asirunner: the simulated game under Windows (or Wine). It loads the real hapticfeed.asi with
// LoadLibrary; the .asi imports the stand-in ScriptHookRDR2.dll that this program also uses, so its
// host operations reach the game model. The script runs on a fiber, frame by frame from a scenario.
//
//   asirunner [--fast] [--calls] [--trace FILE] [--status FILE] [--asi FILE] GAME_FOLDER SCENARIO
//
// GAME_FOLDER becomes the working folder (where "DualSense\" and "Tallowmere\" live); --status
// names the status file as seen from there. The .asi defaults to hapticfeed.asi beside this
// program.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "game_driver.hpp"
#include "scenario.hpp"
#include "stand_in.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: asirunner [--fast] [--calls] [--trace FILE] [--status FILE] [--asi FILE] GAME_FOLDER "
    "SCENARIO\n";

// Loading runs the .asi's DllMain with DLL_PROCESS_ATTACH, freeing it with DLL_PROCESS_DETACH.
class AsiPlugin final : public sim::PluginLibrary {
 public:
  explicit AsiPlugin(std::filesystem::path path) : path_(std::move(path)) {}
  void* module() const override { return module_; }
  void load() override {
    module_ = LoadLibraryExW(path_.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module_ == nullptr) {
      std::cerr << "cannot load " << path_.string() << ": error " << GetLastError() << '\n';
    }
  }
  void unload() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

 private:
  std::filesystem::path path_;
  HMODULE module_ = nullptr;
};

std::filesystem::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

struct Arguments {
  sim::DriveOptions options;
  std::optional<std::filesystem::path> trace;
  std::filesystem::path asi;
  std::filesystem::path game_folder;
  std::filesystem::path scenario;
};

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  arguments.asi = own_folder() / "hapticfeed.asi";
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
    } else if (argument == "--asi" && has_value) {
      arguments.asi = std::filesystem::absolute(argv[++i]);
    } else if (argument.starts_with("--") || positional == 2) {
      return std::nullopt;
    } else {
      (positional++ == 0 ? arguments.game_folder : arguments.scenario) = argument;
    }
  }
  if (positional != 2) return std::nullopt;
  return arguments;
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
      std::cerr << "cannot write the frame trace " << arguments->trace->string() << '\n';
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::current_path(arguments->game_folder, error);
  if (error) {
    std::cerr << "cannot enter the game folder " << arguments->game_folder.string() << ": "
              << error.message() << '\n';
    return 1;
  }

  sim::FakeHost& host = *simhost_fake_host();
  AsiPlugin plugin(arguments->asi);
  std::ostream null_stream(nullptr);
  sim::TraceWriter trace(trace_file.is_open() ? static_cast<std::ostream&>(trace_file)
                                              : null_stream);
  trace.comment("asirunner " + arguments->scenario.string());
  const int status = sim::drive_game(host, plugin, scenario, arguments->options, trace, std::cout);
  trace_file.flush();
  std::cout.flush();
  std::cerr.flush();
  // A script fiber may still be parked inside the plug-in: leave without running destructors.
  std::_Exit(status);
}
