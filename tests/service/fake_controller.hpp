#pragma once
// A controller that records every call in order and keeps the state the calls leave, like the
// driver does; it can be told to fail a given kind of call.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/controller.hpp"

inline const char* effect_name(TriggerEffect kind) {
  switch (kind) {
    case TriggerEffect::Off:
      return "Off";
    case TriggerEffect::Rigid:
      return "Rigid";
    case TriggerEffect::RigidAB:
      return "RigidAB";
    case TriggerEffect::Pulse:
      return "Pulse";
    case TriggerEffect::PulseA:
      return "PulseA";
    case TriggerEffect::PulseB:
      return "PulseB";
  }
  return "?";
}

class FakeController final : public Controller {
 public:
  FakeController() = default;
  // The triggers and the bar point back at their owner.
  FakeController(const FakeController&) = delete;
  FakeController& operator=(const FakeController&) = delete;

  class Trigger final : public TriggerControl {
   public:
    Trigger(FakeController& owner, std::string side) : owner_(owner), side_(std::move(side)) {}
    void set_effect(TriggerEffect kind) override {
      owner_.record(side_ + " " + effect_name(kind), owner_.fail_effect_);
      kind_ = kind;
    }
    void set_force(int slot, int value) override {
      owner_.record(side_ + "[" + std::to_string(slot) + "]=" + std::to_string(value),
                    owner_.fail_force_);
      if (slot < 0 || slot >= kSlots || value < 0 || value > 255) {
        throw std::out_of_range("force out of range");
      }
      slots_[static_cast<std::size_t>(slot)] = value;
    }
    TriggerEffect kind_ = TriggerEffect::Off;
    std::array<int, kSlots> slots_{};

   private:
    FakeController& owner_;
    std::string side_;
  };

  class Bar final : public LightBarControl {
   public:
    explicit Bar(FakeController& owner) : owner_(owner) {}
    void set_color(int red, int green, int blue) override {
      owner_.record(
          "color " + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue),
          owner_.fail_color_);
      for (const int channel : {red, green, blue}) {
        if (channel < 0 || channel > 255) throw std::out_of_range("colour out of range");
      }
      red_ = red;
      green_ = green;
      blue_ = blue;
      ++colors_set_;
    }
    int red_ = -1, green_ = -1, blue_ = -1;
    int colors_set_ = 0;

   private:
    FakeController& owner_;
  };

  TriggerControl& left_trigger() override { return left; }
  TriggerControl& right_trigger() override { return right; }
  LightBarControl& light_bar() override { return bar; }
  void close() override { record("close", false); }
  // Commits are counted apart from the calls: what matters is that nothing set is left uncommitted.
  void commit() override {
    ++commits;
    uncommitted_ = 0;
  }
  bool all_committed() const { return uncommitted_ == 0; }
  // Sends at every commit: never has work of its own for the loop.
  std::optional<TimePoint> due_at() const override { return std::nullopt; }
  void run_due() override {}
  TimePoint report_slot() const override { return {}; }
  PadConnection connection() const override { return PadConnection::Usb; }

  // Failure switches: the next calls of that kind throw std::runtime_error("pad gone").
  bool fail_effect_ = false;
  bool fail_force_ = false;
  bool fail_color_ = false;

  Trigger left{*this, "L"};
  Trigger right{*this, "R"};
  Bar bar{*this};
  std::vector<std::string> calls;
  int commits = 0;

 private:
  void record(std::string call, bool fail) {
    calls.push_back(std::move(call));
    ++uncommitted_;
    if (fail) throw std::runtime_error("pad gone");
  }

  int uncommitted_ = 0;
};
