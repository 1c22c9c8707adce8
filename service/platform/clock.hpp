#pragma once
// padrelay's one clock. The wakeup owns it (Wakeup::clock()), so that tests can run the whole
// service on virtual time. The loop reads it once a wake; everything a wake runs (the pass, the
// pulse, the status reader, the status line, the state file, the log's limits, the driver) takes
// that reading as an argument, `now`: one wake, one time. Two also read the clock themselves, where
// a wait or a stall inside the wake would make `now` stale. The driver: at its open and close,
// which wait on the pad outside any wake, and when a Bluetooth pad comes back inside a wake, where
// it may wait up to 50 ms for the pad's first full report to count the connection animation's end
// from the moment it read the pad's clock. The status reader: after the read that finds the file
// newly empty, so that the second the file must stay empty runs from that read, however long the
// relay was held between the wake's reading and the read.

#include <chrono>
#include <thread>

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // A wait that neither a file change nor an interrupt ends: only the driver's last report at close
  // waits like this; every other wait is the loop's, through the wakeup.
  virtual void sleep_until(TimePoint deadline) = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_until(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};
