#pragma once
// The game's process, for a relay that the game's plug-in started (--game-pid): the relay ends
// with it. Its end is looked for on the wakes the relay has anyway (the safety pass comes about
// once a second), so it costs no wake of its own. One implementation per platform
// (platform/game_process_linux.cpp, platform/game_process_windows.cpp), chosen by the build.

#include <cstdint>
#include <memory>

#include "platform/wakeup.hpp"

class Log;

class GameProcess {
 public:
  virtual ~GameProcess() = default;
  // True once the process has ended; true from the start when it could not be found.
  virtual bool ended() = 0;
};

std::unique_ptr<GameProcess> find_game_process(std::uint32_t pid);

// A Wakeup that turns the game's end into an interrupt: every wake of `inner` looks at the game
// first, and once it has ended says so in the log, interrupts the relay (which then closes as for
// Ctrl+C) and wakes as interrupted.
class GameBoundWakeup final : public Wakeup {
 public:
  GameBoundWakeup(Wakeup& inner, std::unique_ptr<GameProcess> game, Log& log)
      : inner_(inner), game_(std::move(game)), log_(log) {}

  void install_interrupt_handler() override { inner_.install_interrupt_handler(); }
  void request_interrupt() override { inner_.request_interrupt(); }
  bool interrupted() const override { return inner_.interrupted(); }
  void watch(const std::filesystem::path& file) override { inner_.watch(file); }
  void watch_settings(const std::filesystem::path& file) override { inner_.watch_settings(file); }
  Clock& clock() override { return inner_.clock(); }
  Wake wait_until(Clock::TimePoint deadline) override;

 private:
  Wakeup& inner_;
  std::unique_ptr<GameProcess> game_;
  Log& log_;
};
