/*
 * Forwards static calls to a Relay, so that a test can run the read and the pass separately and
 * look at the pulse and the times derived from it.
 */
#pragma once
// The relay's wake taken apart, for tests of one pass at a time.

#include <chrono>
#include <optional>

#include "loop/relay.hpp"

template <>
struct TestSeam<Relay> {
  static bool refresh(Relay& relay, Clock::TimePoint now) { return relay.refresh(now); }
  // Goes by what the last refresh() took in, so call that first for new content.
  static void pass(Relay& relay, Clock::TimePoint now) { relay.pass(now); }
  static std::optional<Clock::TimePoint> reread_at(const Relay& relay) { return relay.reread_at(); }
  static std::optional<Clock::TimePoint> next_color_change(const Relay& relay,
                                                           std::chrono::milliseconds within) {
    return relay.next_color_change(within);
  }
  static PulseState pulse(const Relay& relay) { return relay.pulse(); }
};
using RelaySeam = TestSeam<Relay>;
