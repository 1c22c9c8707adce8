#pragma once
// Another program's output reports, as tests play them on the pad beside the relay: Steam setting
// its light bar, a remapper turning the triggers off, a game's rumble. Each leaves the host
// timestamp 0 unless told otherwise, as the kernel's driver, SDL and Steam do.
//
// The text form, one report a line ("#" starts a comment, blank lines are skipped):
//   lightbar R G B        the light-bar colour alone
//   triggers-off          both triggers Off (effect 0x05, no parameters)
//   rumble LEFT RIGHT     the motors only: nothing the pad's state shows changes
// each optionally followed by "ts=N", the host timestamp the report carries. A line that starts
// with "every MS" (10 to 60000) repeats its report every MS milliseconds; a text holds at most one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pad_report.hpp"

namespace vds {

struct OtherReport {
  enum class Kind : std::uint8_t { LightBar, TriggersOff, Rumble };
  Kind kind = Kind::LightBar;
  std::array<std::uint8_t, 3> values{};  // the colour, or the left and right motor
  std::uint32_t host_timestamp = 0;

  bool operator==(const OtherReport&) const = default;
};

struct OtherPlay {
  std::vector<OtherReport> once;  // in order, as soon as the text is seen
  std::optional<OtherReport> repeated;
  unsigned period_ms = 0;  // of `repeated`
};

// Nullopt, with the line at fault in `error`, for a text that is not of the form above.
std::optional<OtherPlay> parse_other_play(std::string_view text, std::string& error);

// The report bytes on `link`: 48 over USB; 78 over Bluetooth, with the sequence number `sequence`
// (0 to 15), the tag and the CRC-32 seeded 0xA2.
std::vector<std::uint8_t> other_report_bytes(Link link, const OtherReport& report, int sequence);

}  // namespace vds
