/*
 * Writes the line-based trace and reads it back. TraceWriter puts out one line per event: a kind,
 * a frame number and a payload, with free texts passed through quote_bytes so that a line break
 * inside them can't split a line. parse_trace takes such lines apart with next_word and
 * parse_number, undoes the quoting with unquote_bytes and gathers the events by frame. A change to
 * a line's form has to be made in both the writer and the parser.
 */
#include "frame_trace.hpp"

#include <charconv>
#include <ostream>
#include <stdexcept>

#include "parse_number.hpp"

namespace sim {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// Cuts the next blank-separated word off `text`.
std::string_view next_word(std::string_view& text) {
  // Without a blank, find gives npos: the word is then the whole text and nothing remains. Two
  // blanks in a row yield an empty word, which parse_number refuses.
  const auto blank = text.find(' ');
  const std::string_view word = text.substr(0, blank);
  text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
  return word;
}

}  // namespace

std::string quote_bytes(std::string_view bytes) {
  std::string quoted = "\"";
  for (const char c : bytes) {
    switch (c) {
      case '\\':
        quoted += "\\\\";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        // Bytes from 0x80 up fail this test whether char is signed (negative) or unsigned (above
        // 0x7E), so they are escaped too.
        if (c >= 0x20 && c <= 0x7E) {
          quoted += c;
        } else {
          // The unsigned cast keeps both indexes within the 16 digits: 0xE9 gives 14 and 9,
          // written \xE9.
          const auto byte = static_cast<unsigned char>(c);
          quoted += "\\x";
          quoted += kHexDigits[byte >> 4U];
          quoted += kHexDigits[byte & 0x0FU];
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> unquote_bytes(std::string_view quoted) {
  // The size check keeps a lone quote from serving as both its opening and its closing mark.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  quoted = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    // A bare quote inside means the text ended early, so two quoted texts side by side are
    // refused.
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++i == quoted.size()) return std::nullopt;
    switch (quoted[i]) {
      case '\\':
        bytes += '\\';
        break;
      case '"':
        bytes += '"';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'x': {
        // Both digits must lie inside the text. For \x0A, i stands on the x, high is 0 and low is
        // 10, giving byte 10; the extra step of 2 leaves i on the last digit for the loop to move
        // past.
        if (i + 2 >= quoted.size()) return std::nullopt;
        const int high = hex_value(quoted[i + 1]);
        const int low = hex_value(quoted[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

void TraceWriter::comment(std::string_view text) {
  out_ << "# " << text << '\n';
}

void TraceWriter::registration(std::int64_t frame, std::string_view outcome) {
  out_ << "register " << frame << ' ' << outcome << '\n';
}

void TraceWriter::unregistration(std::int64_t frame, std::string_view outcome) {
  out_ << "unregister " << frame << ' ' << outcome << '\n';
}

void TraceWriter::wait(std::int64_t frame, std::uint32_t ms) {
  out_ << "wait " << frame << ' ' << ms << '\n';
}

void TraceWriter::notice(std::int64_t frame, std::string_view text) {
  out_ << "notice " << frame << ' ' << quote_bytes(text) << '\n';
}

void TraceWriter::script_ended(std::int64_t frame) {
  out_ << "script-ended " << frame << '\n';
}

// An absent file is the bare word and a present one is always quoted, so a file holding the text
// absent can't be mistaken for a missing one.
void TraceWriter::file(std::int64_t frame, const std::optional<std::string>& bytes) {
  out_ << "file " << frame << ' ' << (bytes ? quote_bytes(*bytes) : "absent") << '\n';
}

void TraceWriter::end(std::int64_t frames, std::size_t waits, std::size_t unknown_natives,
                      std::size_t protocol_errors) {
  out_ << "end " << frames << " waits=" << waits << " unknown_natives=" << unknown_natives
       << " protocol_errors=" << protocol_errors << '\n';
}

void TraceWriter::flush() {
  out_.flush();
}

std::vector<std::uint32_t> Trace::waits() const {
  std::vector<std::uint32_t> all;
  for (const TraceFrame& frame : frames)
    all.insert(all.end(), frame.waits.begin(), frame.waits.end());
  return all;
}

Trace parse_trace(std::string_view text) {
  Trace trace;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // written in text mode
    if (line.empty() || line.front() == '#') continue;

    const auto bad = [&] {
      return std::runtime_error("trace line " + std::to_string(line_number) + ": " +
                                std::string(line));
    };
    std::string_view rest = line;
    const std::string_view kind = next_word(rest);
    const auto frame = parse_number<std::int64_t>(next_word(rest));
    if (!frame || *frame < 0) throw bad();
    if (kind == "end") {
      // Here the number is the count of frames run, not an index, so it is kept as a counter and
      // adds no entry to trace.frames.
      auto& counters = trace.end.emplace();
      counters["frames"] = *frame;
      while (!rest.empty()) {
        const std::string_view item = next_word(rest);
        const auto equals = item.find('=');
        // An item without an equals sign becomes an empty text, which parse_number refuses;
        // waits=3 gives the key waits the value 3.
        const auto value = parse_number<std::int64_t>(
            equals == std::string_view::npos ? std::string_view{} : item.substr(equals + 1));
        if (!value) throw bad();
        counters[std::string(item.substr(0, equals))] = *value;
      }
      continue;
    }
    if (kind == "register" || kind == "unregister") {
      (kind == "register" ? trace.registrations : trace.unregistrations)
          .emplace_back(*frame, std::string(rest));
      continue;
    }
    // Frames not mentioned so far get empty entries, so that the index equals the frame number: a
    // first line for frame 5 makes six entries.
    if (trace.frames.size() <= static_cast<std::size_t>(*frame)) {
      trace.frames.resize(static_cast<std::size_t>(*frame) + 1);
    }
    TraceFrame& entry = trace.frames[static_cast<std::size_t>(*frame)];
    if (kind == "wait") {
      const auto ms = parse_number<std::uint32_t>(rest);
      if (!ms) throw bad();
      entry.waits.push_back(*ms);
    } else if (kind == "notice") {
      auto notice = unquote_bytes(rest);
      if (!notice) throw bad();
      entry.notices.push_back(std::move(*notice));
    } else if (kind == "script-ended") {
      entry.script_ended = true;
    } else if (kind == "file") {
      if (rest != "absent") {
        entry.file = unquote_bytes(rest);
        if (!entry.file) throw bad();
      }
    } else {
      throw bad();
    }
  }
  return trace;
}

}  // namespace sim
