#pragma once
// A controller that keeps every state the relay hands it, in order.

#include <optional>
#include <vector>

#include "driver/controller.hpp"

class FakeController final : public Controller {
 public:
  void set_state(const PadState& wanted, TimePoint) override { states.push_back(wanted); }
  // Sends at once: never has work of its own for the loop.
  std::optional<TimePoint> due_at() const override { return std::nullopt; }
  void run_due(TimePoint) override {}
  TimePoint report_slot() const override { return {}; }
  PadLink connection() const override { return PadLink::Usb; }
  void close() override { closed = true; }

  std::vector<PadState> states;
  bool closed = false;
};
