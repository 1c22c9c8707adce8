// simgame: the simulated game on Linux. It loads the portable plug-in, runs its script frame by
// frame from a scenario and answers its natives from the game model; the host operations the
// plug-in imports are the fake host's, exported from this executable.
//
//   simgame [--fast] [--calls] [--time-passes] [--trace FILE] [--status FILE] [--plugin FILE]
//   GAME_FOLDER SCENARIO
//
// GAME_FOLDER becomes the working folder (where "DualSense/" and "Tallowmere/" live); --status
// names the status file as seen from there (default "DualSense/inputs.dat"); --time-passes prints
// how long the script held its context each frame. Other paths are taken from where simgame was
// started.

#include <dlfcn.h>

#include <cstdint>
#include <iostream>

#include "game/fake_host.hpp"
#include "game_driver.hpp"
#include "runner.hpp"

namespace {

using LibraryEntry = int (*)(void* module, std::uint32_t reason);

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

sim::RunnerCommand command() {
  sim::RunnerCommand command;
  command.program = "simgame";
  command.plugin_option = "--plugin";
#ifdef SIMGAME_DEFAULT_PLUGIN
  command.default_plugin = SIMGAME_DEFAULT_PLUGIN;
#endif
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  auto runner = sim::Runner::prepare(command(), argc, argv);
  if (!runner) return 1;

  // The plug-in resolves the host operations against this executable, so it must be loaded now.
  void* handle = dlopen(runner->plugin().c_str(), RTLD_NOW | RTLD_LOCAL);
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
  runner->run_and_leave(host, plugin);
}
