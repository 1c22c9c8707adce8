/*
 * Checks for the game's end before each wait, unless an interrupt is already pending.
 */
#include "game_process.hpp"

#include "log.hpp"

Wake GameBoundWakeup::wait_until(Clock::time_point deadline) {
  if (!inner_.interrupted() && game_->ended()) {
    log_.log("the game has ended");
    inner_.request_interrupt();
  }
  return inner_.wait_until(deadline);
}
