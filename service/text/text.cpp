/*
 * Cuts text into lines or pieces, trims it, reads decimal numbers and escapes text for the log.
 * The functions share no state, but read_number refuses surrounding blanks, so trim comes first
 * where blanks may occur. split_lines returns strings of its own, while trim and split_at return
 * views that are valid no longer than the text they were cut from.
 */
#include "text/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "contract/utf8.hpp"

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Length of the run of digits starting at `pos`.
std::size_t digits_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - pos;
}

bool is_decimal(std::string_view text) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t whole = digits_at(text, pos);
  pos += whole;
  std::size_t fraction = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    fraction = digits_at(text, pos);
    pos += fraction;
  }
  // One side of the point may be empty, not both: "5." and ".5" pass, "." and "+" do not.
  if (whole == 0 && fraction == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t exponent = digits_at(text, pos);
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
    if (exponent == 0) return false;
    pos += exponent;
  }
  return pos == text.size();
}

void append_escaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string escape_for_log(std::string_view text) {
  std::string out;
  // Just a starting size: an escaped byte grows to four characters.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F) {
      out += text[pos++];
      continue;
    }
    // A byte below 0x80 that gets here is a control character or DEL; length 0 sends it to the
    // escape branch, as it does a byte that starts no valid sequence.
    const std::size_t length = byte < 0x80 ? 0 : contract::utf8_sequence_length(text.substr(pos));
    // U+0080..U+009F (C2 80..C2 9F) are control characters too.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
    // A C1 character is escaped as a pair, so C2 85 becomes \xC2\x85. For a bad byte the scan
    // moves on by one, so valid text right after it is still kept.
    if (length == 0 || c1) {
      const std::size_t count = c1 ? 2 : 1;
      for (std::size_t i = 0; i < count; ++i) {
        append_escaped(out, static_cast<unsigned char>(text[pos + i]));
      }
      pos += count;
      continue;
    }
    out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  // A status file may hold half a million lines: grow the vector once.
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                         std::count(text.begin(), text.end(), '\r')) +
                1);
  std::size_t start = 0;
  // Text that finishes with a line end leaves start at the size and stops here, so "a\n" gives one
  // line, not two.
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // CR LF is one line end: in "a\r\nb" the CR is at 1, start becomes 2, and skipping the LF
    // makes it 3.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::optional<double> read_number(std::string_view text) {
  // strtod alone would take leading blanks, hex and "inf", and would stop quietly at trailing
  // garbage, so the whole text is checked first.
  if (!is_decimal(text)) return std::nullopt;
  // strtod needs a terminated string; the service never changes the C locale, so "." is the point.
  const std::string terminated(text);
  const double value = std::strtod(terminated.c_str(), nullptr);
  // Underflow gives a tiny or zero value, which is the number meant; overflow gives infinity.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}
