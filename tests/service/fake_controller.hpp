#pragma once
// A controller that keeps every state the relay hands it, in order.

#include <optional>
#include <vector>

#include "driver/controller.hpp"

class FakeController final : public Controller {
 public:
  void set_state(const PadState& wanted) override { states.push_back(wanted); }
  // Sends at once: never has work of its own for the loop.
  std::optional<TimePoint> due_at() const override { return std::nullopt; }
  void run_due() override {}
  TimePoint report_slot() const override { return {}; }
  PadConnection connection() const override { return PadConnection::Usb; }
  void close() override { closed = true; }

  std::vector<PadState> states;
  bool closed = false;
};
