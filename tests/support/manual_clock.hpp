#pragma once
// A clock whose time moves only when the test moves it, or when the code under test sleeps.

#include <chrono>

#include "platform/clock.hpp"

class ManualClock final : public Clock {
 public:
  TimePoint now() const override { return now_; }
  void sleep_until(TimePoint deadline) override {
    if (deadline > now_) now_ = deadline;
  }
  void set(TimePoint at) { now_ = at; }
  void advance(std::chrono::nanoseconds step) { now_ += step; }

 private:
  TimePoint now_;
};
