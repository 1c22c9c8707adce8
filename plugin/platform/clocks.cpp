/*
 * Routes both time readings through replaceable function pointers, where null stands for the
 * system's clock, so nothing has to be installed before the first reading.
 */
#include "platform/clocks.hpp"

#include "platform/platform.hpp"

namespace hapticfeed {

namespace {
LocalClock installedClock = nullptr;
SteadyClock installedSteadyClock = nullptr;

SteadyTime systemSteadyNow() {
  return std::chrono::steady_clock::now();
}
}  // namespace

LocalClock setLocalClock(LocalClock clock) {
  // Null is reported as &localNow, so the caller gets a clock it can call or hand back later to
  // restore.
  const LocalClock previous = installedClock == nullptr ? &localNow : installedClock;
  installedClock = clock;
  return previous;
}

std::tm currentLocalTime() {
  return installedClock == nullptr ? localNow() : installedClock();
}

SteadyClock setSteadyClock(SteadyClock clock) {
  const SteadyClock previous =
      installedSteadyClock == nullptr ? &systemSteadyNow : installedSteadyClock;
  installedSteadyClock = clock;
  return previous;
}

SteadyTime steadyNow() {
  return installedSteadyClock == nullptr ? systemSteadyNow() : installedSteadyClock();
}

}  // namespace hapticfeed
