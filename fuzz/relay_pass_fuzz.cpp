// Whole relay passes over status files of any content. The input scripts a run: each pass the
// file's content may change between the relay's reads, reads may fail, the clock moves and passes
// go by unseen. The controller traps anything the relay must never ask of a pad: a value out of
// range, or a pass that leaves something set without committing it.
//
// Uses of the relay: Relay(Log&, Controller&, ReadFile, Now), Relay::refresh(),
// Relay::pass(elapsed_passes, read), Relay::passes_until_color_change(limit), Relay::pulse(), and
// FileRead{ok, text, reason} as what ReadFile gives.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "driver/controller.hpp"
#include "files.hpp"
#include "log.hpp"
#include "relay.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

class CheckedController final : public Controller {
 public:
  class Trigger final : public TriggerControl {
   public:
    explicit Trigger(CheckedController& owner) : owner_(owner) {}
    void set_effect(TriggerEffect) override { ++owner_.uncommitted_; }
    void set_force(int slot, int value) override {
      expect(slot >= 0 && slot < kSlots && value >= 0 && value <= 255);
      ++owner_.uncommitted_;
    }

   private:
    CheckedController& owner_;
  };

  class Bar final : public LightBarControl {
   public:
    explicit Bar(CheckedController& owner) : owner_(owner) {}
    void set_color(int red, int green, int blue) override {
      for (const int channel : {red, green, blue}) expect(channel >= 0 && channel <= 255);
      ++owner_.uncommitted_;
      last_ = {red, green, blue};
    }
    std::array<int, 3> last_{-1, -1, -1};

   private:
    CheckedController& owner_;
  };

  TriggerControl& left_trigger() override { return left_; }
  TriggerControl& right_trigger() override { return right_; }
  LightBarControl& light_bar() override { return bar_; }
  void commit() override { uncommitted_ = 0; }
  std::optional<TimePoint> due_at() const override { return std::nullopt; }
  void run_due() override {}
  TimePoint report_slot() const override { return {}; }
  PadConnection connection() const override { return PadConnection::Usb; }
  void close() override {}

  bool all_committed() const { return uncommitted_ == 0; }
  const std::array<int, 3>& last_color() const { return bar_.last_; }

 private:
  Trigger left_{*this};
  Trigger right_{*this};
  Bar bar_{*this};
  int uncommitted_ = 0;
};

// Larger than anything the plug-in writes, small enough to keep runs quick.
constexpr std::size_t kMaxContent = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostream console(nullptr);
  static Log log("/dev/null", console);
  FuzzedDataProvider input(data, size);

  std::string content;
  const auto read_file = [&] {
    if (input.ConsumeBool()) content = input.ConsumeRandomLengthString(kMaxContent);
    if (input.ConsumeBool()) return FileRead{false, {}, "refused"};
    return FileRead{true, content, {}};
  };
  Relay::Clock::time_point now{};
  CheckedController controller;
  Relay relay(log, controller, read_file, [&] { return now; });

  while (input.remaining_bytes() > 0) {
    now += std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 1500));
    // Up to a few seconds of passes gone by unseen, as after a slow wake.
    const auto elapsed = input.ConsumeIntegralInRange<std::int64_t>(0, 5000);
    // As the loop runs it: a read on a file change, then a pass by what that read found; or a pass
    // that reads for itself.
    if (input.ConsumeBool()) {
      (void)relay.refresh();
      relay.pass(elapsed, false);
    } else {
      relay.pass(elapsed, input.ConsumeBool());
    }
    expect(controller.all_committed());
    expect(std::isfinite(relay.pulse().position));

    // A pulse wake: the loop sleeps until the colour is due to change, and the pass it then runs
    // without reading must show another colour.
    if (const auto due = relay.passes_until_color_change(5000); due && input.ConsumeBool()) {
      expect(*due >= 1);
      const std::array<int, 3> before = controller.last_color();
      relay.pass(*due, false);
      expect(controller.last_color() != before);
    }
  }
  return 0;
}
