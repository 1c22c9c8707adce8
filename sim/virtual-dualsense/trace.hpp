#pragma once
// The virtual pad's trace: one line per event, "t=<microseconds> ev=<event> key=value ...", where t
// is monotonic_us() so another process can compare it with its own clock. Values hold no blanks,
// except the value of "reason", which is always last and runs to the end of the line. Events:
//   init bus=usb|bluetooth product=0x0ce6 pid=<process id>
//   plug | unplug                    the plug file changed (seen at the next call into the pad)
//   open h=<handle> bus=... path=...
//   open_failed reason=...
//   close h=<handle>
//   feature h=<handle> id=0x09 len=20
//                                    a feature report read by the host
//   report h=<handle> len=48 [seq=3] f0=0x0c f1=0x04 f2=0x00 ts=<host timestamp> <state>
//                                    an accepted output report and the pad's state after it
//   report from=other len=48 [seq=3] f0=... ts=... <state>
//                                    one of another program's reports (VDS_OTHER), taken by the pad
//   reject h=<handle> len=47 reason=...
//                                    a dropped output report
//   write_failed h=<handle> reason=...
//                                    a write on a dead handle
//   inputs h=<handle> reports=<n> echo=<host timestamp>
//                                    a read found no input report queued; before it the handle
//                                    read n, the last of them echoing that timestamp
// <state> is "right=Pulse rp=0,135,0,0,0,0,0,0,0,0 left=Rigid lp=... rgb=0,110,0 bar=host
// leds=0x00 mic=0".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pad_report.hpp"

namespace vds {

// The system's raw monotonic clock in microseconds: CLOCK_MONOTONIC_RAW on Linux,
// QueryPerformanceCounter on Windows, which Wine takes from that same clock.
std::uint64_t monotonic_us();

struct TraceEvent {
  std::uint64_t t_us = 0;
  std::string ev;
  std::vector<std::pair<std::string, std::string>> fields;  // in line order, "t" and "ev" excluded

  // The value of `key`, or nullopt when the line has no such key.
  std::optional<std::string> find(std::string_view key) const;
  // The value of `key`, or the empty text.
  std::string get(std::string_view key) const;
};

// Builds one trace line (without its line end).
class TraceLine {
 public:
  TraceLine(std::uint64_t t_us, std::string_view ev);
  TraceLine& add(std::string_view key, std::string_view value);
  TraceLine& add(std::string_view key, long long value);
  TraceLine& state(const PadState& state);
  // The blank-tolerant last field.
  TraceLine& reason(std::string_view text);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::optional<TraceEvent> parse_trace_line(std::string_view line);
// Every complete line of the trace file (a last line still being written is left out).
std::vector<TraceEvent> read_trace(const std::filesystem::path& path);
// The pad's state carried by a "report" event.
std::optional<PadState> state_of(const TraceEvent& event);
// A "report" event of another program rather than of the program under test.
bool from_other(const TraceEvent& event);
// The reports of the program under test that changed nothing: the pad's state after each equals
// the state before it (left by the last report of anyone). A connection opened or the pad plugged
// or unplugged starts afresh: its first report is never one.
std::vector<TraceEvent> unchanging_reports(const std::vector<TraceEvent>& events);

// "right trigger Pulse p2=135" (parameters that are not zero, numbered from 1).
std::string describe_trigger(std::string_view side, const TriggerState& trigger);
// "light bar 0,110,0".
std::string describe_rgb(const std::array<std::uint8_t, 3>& rgb);

}  // namespace vds
