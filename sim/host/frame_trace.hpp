#pragma once
// The frame trace: what a simulated game saw of the plug-in, frame by frame, as text lines keyed by
// the frame in which they happened:
//
//   # <comment>
//   register <frame> ok|foreign-module|no-entry      scriptRegister, checked against the loaded
//   module wait <frame> <ms>                                 scriptWait notice <frame> "<text>" a
//   text the script put on screen script-ended <frame>                              the script
//   entry returned file <frame> "<bytes>" | file <frame> absent      the status file after the
//   frame, one per frame unregister <frame> ok|foreign-module              scriptUnregister end
//   <frames> waits=<n> unknown_natives=<n> protocol_errors=<n>
//
// Texts and bytes are quoted with C escapes (\\ \" \n \r \t \xHH), so CR LF line ends stay visible.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

std::string quote_bytes(std::string_view bytes);
// nullopt when `quoted` is not one quoted text.
std::optional<std::string> unquote_bytes(std::string_view quoted);

class TraceWriter {
 public:
  explicit TraceWriter(std::ostream& out) : out_(out) {}

  void comment(std::string_view text);
  void registration(std::int64_t frame, std::string_view outcome);
  void unregistration(std::int64_t frame, std::string_view outcome);
  void wait(std::int64_t frame, std::uint32_t ms);
  void notice(std::int64_t frame, std::string_view text);
  void script_ended(std::int64_t frame);
  void file(std::int64_t frame, const std::optional<std::string>& bytes);
  void end(std::int64_t frames, std::size_t waits, std::size_t unknown_natives,
           std::size_t protocol_errors);
  void flush();

 private:
  std::ostream& out_;
};

struct TraceFrame {
  std::vector<std::uint32_t> waits;
  std::vector<std::string> notices;
  std::optional<std::string> file;  // nullopt: no status file after this frame
  bool script_ended = false;
};

struct Trace {
  std::vector<std::pair<std::int64_t, std::string>> registrations;    // frame, outcome
  std::vector<std::pair<std::int64_t, std::string>> unregistrations;  // frame, outcome
  std::vector<TraceFrame> frames;                                     // by frame number
  std::optional<std::map<std::string, std::int64_t>> end;             // counters of the end line

  // Every wait of the run, in order.
  std::vector<std::uint32_t> waits() const;
};

// Throws std::runtime_error naming the line for anything that is not a trace line.
Trace parse_trace(std::string_view text);

}  // namespace sim
