#pragma once
// The time source and wait of the driver's sender thread; tests put a hand-driven clock in its
// place.

#include <chrono>
#include <condition_variable>
#include <mutex>

class SenderClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~SenderClock() = default;
  virtual TimePoint now() = 0;
  // Sleeps on `wake`, whose mutex `lock` holds, until about `deadline` or a notification. May
  // return early: the caller checks its conditions and the time again.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                          TimePoint deadline) = 0;
};

class SteadySenderClock final : public SenderClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                  TimePoint deadline) override {
    wake.wait_until(lock, deadline);
  }
};
