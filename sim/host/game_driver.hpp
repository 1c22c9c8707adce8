#pragma once
// The simulated game's frame loop, shared by the Linux host program and the runner under Wine: it
// moves the game model along a scenario frame by frame, runs the plug-in's registered script once
// per frame on its own context (honouring its waits in game time), and records the frame trace.

#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "contract/bridge_contract.hpp"
#include "frame_trace.hpp"
#include "game/fake_host.hpp"
#include "scenario.hpp"

namespace sim {

struct DriveOptions {
  bool real_time = true;  // pace frames at the scenario's frame rate; otherwise as fast as possible
  bool print_calls = false;  // print every native call to the console
  // Time each pass of the script on its own context (from the return of one scriptWait to the
  // next call) and print their spread at the end.
  bool time_passes = false;
  // Where the plug-in writes its status file, as seen from the game folder.
  std::filesystem::path status_file =
      std::filesystem::path("DualSense") / contract::kStatusFileName;
};

// The loaded plug-in as only the platform can handle it.
class PluginLibrary {
 public:
  virtual ~PluginLibrary() = default;
  // The module handle that the plug-in's registrations must carry.
  virtual void* module() const = 0;
  // The plug-in's library entry for the system's load (1) and unload (0); on Windows loading and
  // freeing the library runs it.
  virtual void load() = 0;
  virtual void unload() = 0;
};

// Loads the plug-in (its entry registers the script), runs the whole scenario, then unloads it.
// Gives the exit status: 0 when the script ran, 2 when a registration was missing or wrong.
int drive_game(FakeHost& host, PluginLibrary& library, const Scenario& scenario,
               const DriveOptions& options, TraceWriter& trace, std::ostream& console);

}  // namespace sim
