#pragma once
// The relay started by the game ends with it. The game's end is looked for on the wakes the relay
// has anyway (the safety pass comes about once a second), so it costs no wake of its own.

#include <memory>

#include "platform/game_process.hpp"
#include "platform/wakeup.hpp"

class Log;

// A Wakeup that turns the game's end into an interrupt: every wake of `inner` looks at the game
// first, and once it has ended says so in the log, interrupts the relay (which then closes as for
// Ctrl+C) and wakes as interrupted.
class GameBoundWakeup final : public Wakeup {
 public:
  GameBoundWakeup(Wakeup& inner, std::unique_ptr<GameProcess> game, Log& log)
      : inner_(inner), game_(std::move(game)), log_(log) {}

  void take_over_interrupts() override { inner_.take_over_interrupts(); }
  void request_interrupt() override { inner_.request_interrupt(); }
  bool interrupted() const override { return inner_.interrupted(); }
  void watch_status_file(const std::filesystem::path& file) override {
    inner_.watch_status_file(file);
  }
  void watch_settings_file(const std::filesystem::path& file) override {
    inner_.watch_settings_file(file);
  }
  Clock& clock() override { return inner_.clock(); }
  Wake wait_until(Clock::TimePoint deadline) override;

 private:
  Wakeup& inner_;
  std::unique_ptr<GameProcess> game_;
  Log& log_;
};
