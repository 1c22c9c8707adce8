#pragma once
// A wakeup on virtual time, for running the whole service on the test's thread: a wait jumps the
// clock to its deadline, or to the first event the test scheduled before it, which may change
// files and end the wait as a file change or an interrupt would.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "manual_clock.hpp"
#include "platform/wakeup.hpp"

class FakeWakeup final : public Wakeup {
 public:
  using Event = std::function<std::optional<Wake>()>;

  // A loop that waits this often without ending has stopped waiting for time to pass.
  static constexpr long kMostWaits = 10'000'000;

  FakeWakeup() { clock_.set(start_); }

  Clock& clock() override { return clock_; }
  void take_over_interrupts() override {}
  void request_interrupt() override { interrupted_ = true; }
  bool interrupted() const override { return interrupted_; }
  void watch_status_file(const std::filesystem::path& file) override { watched = file; }
  void watch_settings_file(const std::filesystem::path& file) override { settings = file; }
  void watch_game(std::uint32_t pid) override { game = pid; }

  Wake wait_until(Clock::TimePoint deadline) override {
    if (++waits > kMostWaits) {
      ADD_FAILURE() << "the loop keeps waking without its clock moving on";
      interrupted_ = true;
    }
    for (;;) {
      if (interrupted_) return Wake::Interrupt;
      if (events_.empty() || events_.begin()->first > deadline) {
        clock_.set(std::max(clock_.now(), deadline));
        return Wake::Timeout;
      }
      auto event = events_.extract(events_.begin());
      clock_.set(std::max(clock_.now(), event.key()));
      if (const auto wake = event.mapped()()) return *wake;
    }
  }

  // Runs `event` at `after` from the start; what it returns ends the wait then, nothing lets the
  // wait go on.
  void at(std::chrono::nanoseconds after, Event event) {
    events_.emplace(start_ + after, std::move(event));
  }
  void interrupt_at(std::chrono::nanoseconds after) {
    at(after, [this]() -> std::optional<Wake> {
      interrupted_ = true;
      return Wake::Interrupt;
    });
  }
  std::chrono::nanoseconds elapsed() const { return clock_.now() - start_; }

  std::filesystem::path watched;
  std::filesystem::path settings;
  std::optional<std::uint32_t> game;
  long waits = 0;

 private:
  ManualClock clock_;
  Clock::TimePoint start_{std::chrono::hours(1)};
  std::multimap<Clock::TimePoint, Event> events_;
  bool interrupted_ = false;
};
