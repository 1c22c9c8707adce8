#pragma once
// A relay that starts with the game: at the start of the script, when StartRelay is on and no
// relay keeps its state file fresh, the plug-in starts padrelay from the game's DualSense folder,
// told to end when the game does. A relay the player started keeps running: the new one finds it
// and leaves quietly.
//
// Under Wine or Proton the relay started is the native Linux padrelay where the folder has one:
// Proton hides the pads that Steam Input handles from every Windows program in the game's prefix.
// A native program gets no handle of the game's to wait on and no pipe, so the game holds a file
// open for its whole life (padrelay.game) and names it to the relay (--game-file), which waits on
// the process that holds it. Elsewhere, and where the native program is missing, padrelay.exe
// (padrelay in the POSIX build) is started with this process's id (--game-pid).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hapticfeed {

// The folder, under the game's, that holds padrelay and Settings.ini.
inline constexpr char kRelayFolder[] = "DualSense";
// The file the game holds open for a native relay, in that folder.
inline constexpr char kGameFileName[] = "padrelay.game";

// What starting the relay asks of the system: the platform's (platform/platform.hpp) in the game,
// a fake in tests.
class RelaySystem {
 public:
  virtual ~RelaySystem() = default;
  virtual bool underWine() = 0;
  virtual bool isFolder(const std::string& path) = 0;
  virtual bool isFile(const std::string& path) = 0;
  virtual std::uint32_t processId() = 0;
  // The relay program built for this platform: padrelay.exe on Windows, padrelay on POSIX.
  virtual std::string ownProgram() = 0;
  // As the platform's holdFileOpen and startProgram.
  virtual std::string holdFileOpen(const std::string& path, std::string_view text) = 0;
  virtual std::string start(const std::string& folder, const std::string& name,
                            const std::vector<std::string>& arguments) = 0;
};

// The platform's.
RelaySystem& platformRelaySystem();

// Starts the relay as above, once per game: a script the host starts again starts none. Logs once
// what it did, or why nothing was started.
void startRelayOnce(RelaySystem& system = platformRelaySystem()) noexcept;

// Lets the next startRelayOnce try again, as in a fresh game: for tests, which play many games in
// one process.
void forgetRelayStart() noexcept;

}  // namespace hapticfeed
