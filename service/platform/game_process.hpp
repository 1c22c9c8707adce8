#pragma once
// The game's process, for a relay that the game's plug-in started (--game-pid): the relay ends
// with it (loop/game_bound_wakeup.hpp). One implementation per platform
// (platform/game_process_linux.cpp, platform/game_process_windows.cpp), chosen by the build.

#include <cstdint>
#include <memory>

class GameProcess {
 public:
  virtual ~GameProcess() = default;
  // True once the process has ended; true from the start when it could not be found.
  virtual bool ended() = 0;
};

std::unique_ptr<GameProcess> find_game_process(std::uint32_t pid);
