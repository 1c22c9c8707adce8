/*
 * Holds one replaceable local-time source; null stands for localNow, both when reading and when
 * reporting the previous clock.
 */
#include "core/platform.hpp"

namespace hapticfeed {

namespace {
LocalClock installedClock = nullptr;
}

LocalClock setLocalClock(LocalClock clock) {
  const LocalClock previous = installedClock == nullptr ? &localNow : installedClock;
  installedClock = clock;
  return previous;
}

std::tm currentLocalTime() {
  return installedClock == nullptr ? localNow() : installedClock();
}

}  // namespace hapticfeed
