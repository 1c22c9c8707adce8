/*
 * Runs the game check ahead of the inner wait, which still supplies the result.
 */
#include "loop/game_bound_wakeup.hpp"

#include "console/log.hpp"

Wake GameBoundWakeup::wait_until(Clock::TimePoint deadline) {
  if (!inner_.interrupted() && game_->ended()) {
    log_.log("the game has ended");
    inner_.request_interrupt();
  }
  return inner_.wait_until(deadline);
}
