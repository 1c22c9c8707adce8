#pragma once
// The driver's time: the steady clock in the relay, a hand-driven clock in tests.

#include <chrono>
#include <thread>

class DriverClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~DriverClock() = default;
  virtual TimePoint now() = 0;
  // Only the final report at close waits like this: every other wait is the relay loop's.
  virtual void sleep_until(TimePoint deadline) = 0;
};

class SteadyDriverClock final : public DriverClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_until(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};
