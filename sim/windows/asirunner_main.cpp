// asirunner: the simulated game under Windows (or Wine). It loads the real hapticfeed.asi with
// LoadLibrary; the .asi imports the stand-in ScriptHookRDR2.dll that this program also uses, so its
// host operations reach the game model. The script runs on a fiber, frame by frame from a scenario.
//
//   asirunner [--fast] [--calls] [--time-passes] [--trace FILE] [--status FILE] [--asi FILE]
//             GAME_FOLDER SCENARIO
//
// GAME_FOLDER becomes the working folder (where "DualSense\" and "Tallowmere\" live); --status
// names the status file as seen from there. The .asi defaults to hapticfeed.asi beside this
// program.

#include <windows.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "game_driver.hpp"
#include "runner.hpp"
#include "stand_in.hpp"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  auto runner = sim::Runner::prepare({.program = "asirunner",
                                      .plugin_option = "--asi",
                                      .default_plugin = own_folder() / "hapticfeed.asi",
                                      .quote_paths = false},
                                     argc, argv);
  if (!runner) return 1;
  AsiPlugin plugin(runner->plugin());
  runner->run_and_leave(*simhost_fake_host(), plugin);
}
