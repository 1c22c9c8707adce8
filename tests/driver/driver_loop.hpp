#pragma once
// The relay's loop as the driver's tests play it, on virtual time.

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "driver/controller_driver.hpp"
#include "manual_clock.hpp"

// Plays the loop for `span`: time jumps from one of the driver's deadlines to the next, and the
// driver runs at each.
inline void run_driver_for(ControllerDriver& driver, ManualClock& clock,
                           std::chrono::nanoseconds span) {
  const auto until = clock.now() + span;
  for (int runs = 0; runs < 100000; ++runs) {
    const auto due = driver.due_at();
    if (!due || *due > until) {
      clock.set(until);
      return;
    }
    clock.set(std::max(clock.now(), *due));
    driver.run_due(clock.now());
  }
  ADD_FAILURE() << "the driver asks to run again and again without doing its work";
}
