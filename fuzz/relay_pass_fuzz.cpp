// Whole relay passes over status files of any content. The input scripts a run: each pass the
// file's content may change between the relay's reads, reads may fail, the clock moves and wakes
// come late. Checks: the pulse stays a finite position near 0..1, and a wake at the time the pulse
// gives for its next change shows another colour.
//
// Uses of the relay: Relay(Log&, Controller&, ReadFile), and through its test seam refresh(now),
// pass(now), next_color_change(within) and pulse(); a StatusRead (the text or why not, and the
// file's stamp) as what ReadFile gives.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "console/log.hpp"
#include "driver/controller.hpp"
#include "loop/relay.hpp"
#include "platform/files.hpp"
#include "relay_seam.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

// Keeps the last state handed over.
class LastState final : public Controller {
 public:
  void set_state(const PadState& wanted, TimePoint) override { last = wanted; }
  std::optional<TimePoint> due_at() const override { return std::nullopt; }
  void run_due(TimePoint) override {}
  TimePoint report_slot() const override { return {}; }
  PadLink connection() const override { return PadLink::Usb; }
  void close() override {}

  PadState last;
};

class FuzzClock final : public Clock {
 public:
  TimePoint now() const override { return now_; }
  void sleep_until(TimePoint deadline) override { now_ = std::max(now_, deadline); }
  void advance(std::chrono::milliseconds step) { now_ += step; }

 private:
  TimePoint now_;
};

// Larger than anything the plug-in writes, small enough to keep runs quick.
constexpr std::size_t kMaxContent = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostream console(nullptr);
  static Log log("/dev/null", console);
  FuzzedDataProvider input(data, size);

  std::string content;
  FileStamp stamp;
  const auto read_file = [&]() -> StatusRead {
    if (input.ConsumeBool()) {
      content = input.ConsumeRandomLengthString(kMaxContent);
      stamp = {stamp.modified + 1, content.size()};
    }
    if (input.ConsumeBool()) return {FileError{{}, "refused"}, std::nullopt};
    return {FileRead(content), stamp};
  };
  FuzzClock clock;
  LastState controller;
  Relay relay(log, controller, clock, read_file);

  while (input.remaining_bytes() > 0) {
    // Up to a few seconds gone by unseen, as after a slow wake.
    clock.advance(std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 5000)));
    // As the loop runs it: a read on a file change or a safety pass, then a pass by what the last
    // read found.
    if (input.ConsumeBool()) (void)RelaySeam::refresh(relay, clock.now());
    RelaySeam::pass(relay, clock.now());
    expect(std::isfinite(RelaySeam::pulse(relay).position));
    expect(RelaySeam::pulse(relay).position >= -0.001 && RelaySeam::pulse(relay).position <= 1.001);

    // A pulse wake: the loop sleeps until the colour is due to change, and the pass it then runs
    // without reading must show another colour.
    if (const auto due = RelaySeam::next_color_change(relay, std::chrono::milliseconds(5000));
        due && input.ConsumeBool()) {
      expect(*due > clock.now());
      const LightBarState before = controller.last.light_bar;
      clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(*due - clock.now()));
      RelaySeam::pass(relay, clock.now());
      expect(controller.last.light_bar != before);
    }
  }
  return 0;
}
