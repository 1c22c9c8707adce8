/*
 * Writes the trace as lines of key=value pairs and turns such lines back into events and pad
 * states. TraceLine builds a line piece by piece; read_trace splits a file into lines and hands
 * each to parse_trace_line, and state_of rebuilds the PadState that TraceLine::state wrote. On top
 * of that, unchanging_reports finds reports that left the state as it was, and the describe
 * functions put parts of a state into words. Writer and reader must agree on key names, number
 * forms and the place of the reason.
 */
#include "trace.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace vds {
namespace {

template <std::size_t N>
std::string join_bytes(const std::array<std::uint8_t, N>& bytes) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i != 0) text += ',';
    text += std::to_string(bytes[i]);
  }
  return text;
}

// Wants exactly N decimal numbers from 0 to 255. On failure, the pieces already read stay in
// `bytes`, so the caller must discard them.
template <std::size_t N>
bool split_bytes(std::string_view text, std::array<std::uint8_t, N>& bytes) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size() || value > 255) return false;
    bytes[i] = static_cast<std::uint8_t>(value);
    // A comma must be missing after the last piece and only there: for N = 3, "1,2" fails at the
    // second piece and "1,2,3,4" at the third.
    if ((comma == std::string_view::npos) != (i + 1 == N)) return false;
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  return true;
}

// Takes both forms the trace uses: the player LEDs are written in hex, the microphone LED in
// decimal. "0x10" gives 16 and "10" gives 10.
std::optional<std::uint8_t> parse_byte(std::string_view text) {
  unsigned value = 0;
  int base = 10;
  if (text.substr(0, 2) == "0x") {
    text.remove_prefix(2);
    base = 16;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::string hex_byte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string{'0', 'x', kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

std::optional<std::string> TraceEvent::find(std::string_view key) const {
  // When a key is repeated, the first one counts.
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// A missing key and an empty value look the same here; use find where the difference matters.
std::string TraceEvent::get(std::string_view key) const {
  return find(key).value_or("");
}

TraceLine::TraceLine(std::uint64_t t_us, std::string_view ev) {
  text_ = "t=" + std::to_string(t_us) + " ev=";
  text_ += ev;
}

// Only the value is cleaned, so a key must hold no blank or "=". An "=" in the value is harmless,
// as the parser ends a value at a blank.
TraceLine& TraceLine::add(std::string_view key, std::string_view value) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  // Blanks would split the value; the trace is for machines first.
  for (char c : value) text_ += (c == ' ' || c == '\n' || c == '\r') ? '_' : c;
  return *this;
}

TraceLine& TraceLine::add(std::string_view key, long long value) {
  return add(key, std::to_string(value));
}

// state_of reads these same keys back, so a changed key or number form has to change there too.
TraceLine& TraceLine::state(const PadState& state) {
  add("right", effect_name(state.right.mode));
  add("rp", join_bytes(state.right.params));
  add("left", effect_name(state.left.mode));
  add("lp", join_bytes(state.left.params));
  add("rgb", join_bytes(state.rgb));
  add("bar", bar_name(state.bar));
  add("leds", hex_byte(state.player_leds));
  add("mic", static_cast<long long>(state.mic_led));
  return *this;
}

// Must be the last call on a line: the text keeps its blanks, and the parser takes everything
// after "reason=" as its value. Line breaks become blanks so that the event stays on one line.
TraceLine& TraceLine::reason(std::string_view text) {
  text_ += " reason=";
  for (char c : text) text_ += (c == '\n' || c == '\r') ? ' ' : c;
  return *this;
}

std::optional<TraceEvent> parse_trace_line(std::string_view line) {
  TraceEvent event;
  bool have_t = false;
  while (!line.empty()) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    const std::string_view key = line.substr(0, eq);
    // A blank inside the key means a word without "=" came before it, as in "foo t=5", or that two
    // blanks stood together.
    if (key.find(' ') != std::string_view::npos) return std::nullopt;
    line.remove_prefix(eq + 1);
    std::string_view value;
    if (key == "reason") {
      value = line;
      line = {};
    } else {
      const std::size_t blank = line.find(' ');
      value = line.substr(0, blank);
      // Steps over one blank only. A single blank at the end of the line leaves nothing behind and
      // is accepted.
      line = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    }
    if (key == "t") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), event.t_us);
      if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
      have_t = true;
    } else if (key == "ev") {
      event.ev = value;
    } else {
      event.fields.emplace_back(key, value);
    }
  }
  // The flag is needed because t=0 is a valid time and could not be told from a missing one.
  if (!have_t || event.ev.empty()) return std::nullopt;
  return event;
}

// A file that cannot be opened gives an empty list, the same as an empty file.
std::vector<TraceEvent> read_trace(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<TraceEvent> events;
  std::size_t start = 0;
  // Only text up to a line feed counts, so a last line still being written is left out instead of
  // being read cut short.
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    // Lines that do not parse are skipped without a word, so the list may be shorter than the
    // file.
    if (auto event = parse_trace_line(std::string_view(text).substr(start, end - start))) {
      events.push_back(std::move(*event));
    }
    start = end + 1;
  }
  return events;
}

std::optional<PadState> state_of(const TraceEvent& event) {
  if (event.ev != "report") return std::nullopt;
  PadState state;
  const int right = effect_code(event.get("right"));
  const int left = effect_code(event.get("left"));
  // Also catches a missing key: get returns an empty text, for which effect_code gives -1.
  if (right < 0 || left < 0) return std::nullopt;
  state.right.mode = static_cast<std::uint8_t>(right);
  state.left.mode = static_cast<std::uint8_t>(left);
  if (!split_bytes(event.get("rp"), state.right.params) ||
      !split_bytes(event.get("lp"), state.left.params) ||
      !split_bytes(event.get("rgb"), state.rgb)) {
    return std::nullopt;
  }
  const std::string bar = event.get("bar");
  if (bar == "pad") {
    state.bar = BarControl::Pad;
  } else if (bar == "host") {
    state.bar = BarControl::Host;
  } else if (bar == "released") {
    state.bar = BarControl::Released;
  } else {
    return std::nullopt;
  }
  const auto leds = parse_byte(event.get("leds"));
  const auto mic = parse_byte(event.get("mic"));
  if (!leds || !mic) return std::nullopt;
  state.player_leds = *leds;
  state.mic_led = *mic;
  return state;
}

bool from_other(const TraceEvent& event) {
  return event.ev == "report" && event.get("from") == "other";
}

// Compares each report's state with that of the report before it, whoever sent that one. If
// another program turns the bar red and the next report sets it back to blue, that report did
// change something and is not listed.
std::vector<TraceEvent> unchanging_reports(const std::vector<TraceEvent>& events) {
  std::vector<TraceEvent> found;
  std::optional<PadState> before;
  for (const TraceEvent& event : events) {
    // A new connection starts without a known state, so its first report is never counted as
    // unchanging.
    if (event.ev == "open" || event.ev == "plug" || event.ev == "unplug") before.reset();
    const std::optional<PadState> after = state_of(event);
    if (!after) continue;
    // Another program's reports are not listed themselves, but the line below still takes their
    // state as the new baseline.
    if (!from_other(event) && before == after) found.push_back(event);
    before = after;
  }
  return found;
}

std::string describe_trigger(std::string_view side, const TriggerState& trigger) {
  std::string text(side);
  text += " trigger ";
  text += effect_name(trigger.mode);
  for (std::size_t i = 0; i < trigger.params.size(); ++i) {
    // Zero parameters are left out and the rest numbered from 1: mode 0x01 with parameters 40, 0,
    // 200 reads "Rigid p1=40 p3=200".
    if (trigger.params[i] != 0) {
      text += " p" + std::to_string(i + 1) + "=" + std::to_string(trigger.params[i]);
    }
  }
  return text;
}

std::string describe_rgb(const std::array<std::uint8_t, 3>& rgb) {
  return "light bar " + join_bytes(rgb);
}

}  // namespace vds
