/*
 * Parses a small text script of light bar, trigger and rumble commands and encodes each command as
 * an output report for USB or Bluetooth. parse_other_play() cuts the text into lines and words,
 * and parse_report() turns the words into an OtherReport, which other_report_bytes() later lays
 * out as bytes. The first bad line abandons the whole script and is quoted in error. No state is
 * kept between calls, so the caller supplies the Bluetooth sequence number.
 */
#include "other_program.hpp"

#include <charconv>

namespace vds {
namespace {

constexpr std::uint8_t kFlag0Rumble = 0x03;  // compatible vibration and haptics select
constexpr std::size_t kRightMotor = 2;       // common block offsets
constexpr std::size_t kLeftMotor = 3;
constexpr std::uint8_t kEffectOff = 0x05;

// The words are views into the caller's text and must not outlive it. CR counts as a blank, so
// CRLF scripts parse alike.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::size_t end = line.find_first_of(" \t\r");
    words.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  }
  return words;
}

std::optional<unsigned long> number(std::string_view text, unsigned long max) {
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops early, while "", "-1" and overflowing numbers set
  // ec.
  if (ec != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<OtherReport> parse_report(std::vector<std::string_view> words) {
  OtherReport report;
  // The optional timestamp is taken off the end first, so the word count below sees only the
  // command and its values.
  if (!words.empty() && words.back().starts_with("ts=")) {
    const auto ts = number(words.back().substr(3), 0xFFFFFFFFUL);
    if (!ts) return std::nullopt;
    report.host_timestamp = static_cast<std::uint32_t>(*ts);
    words.pop_back();
  }
  if (words.empty()) return std::nullopt;
  std::size_t values = 0;
  if (words[0] == "lightbar") {
    report.kind = OtherReport::Kind::LightBar;
    values = 3;
  } else if (words[0] == "triggers-off") {
    report.kind = OtherReport::Kind::TriggersOff;
  } else if (words[0] == "rumble") {
    report.kind = OtherReport::Kind::Rumble;
    values = 2;
  } else {
    return std::nullopt;
  }
  // Rejects missing and surplus words alike, and keeps words[1 + i] in range. For triggers-off,
  // values is still 0, so it must stand alone.
  if (words.size() != 1 + values) return std::nullopt;
  for (std::size_t i = 0; i < values; ++i) {
    const auto value = number(words[1 + i], 255);
    if (!value) return std::nullopt;
    report.values[i] = static_cast<std::uint8_t>(*value);
  }
  return report;
}

}  // namespace

std::optional<OtherPlay> parse_other_play(std::string_view text, std::string& error) {
  OtherPlay play;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Without a '#', find gives npos and the whole line is kept. Lines holding only blanks or a
    // comment are skipped.
    const std::string_view content = line.substr(0, line.find('#'));
    std::vector<std::string_view> words = words_of(content);
    if (words.empty()) continue;
    bool repeated = false;
    if (words[0] == "every") {
      const auto period = words.size() > 1 ? number(words[1], 60000) : std::nullopt;
      // The period must be 10 to 60000 ms, and a second "every" line is refused.
      if (!period || *period < 10 || play.repeated) {
        error = "bad line: " + std::string(line);
        return std::nullopt;
      }
      play.period_ms = static_cast<unsigned>(*period);
      // A valid period proves there are at least two words. "every 100 rumble 10 20" leaves
      // "rumble 10 20"; a bare "every 100" leaves nothing, which parse_report() refuses.
      words.erase(words.begin(), words.begin() + 2);
      repeated = true;
    }
    const auto report = parse_report(std::move(words));
    if (!report) {
      error = "bad line: " + std::string(line);
      return std::nullopt;
    }
    if (repeated) {
      play.repeated = report;
    } else {
      play.once.push_back(*report);
    }
  }
  return play;
}

std::vector<std::uint8_t> other_report_bytes(Link link, const OtherReport& report, int sequence) {
  // The common block follows the report id on USB, and the id, sequence and tag bytes on
  // Bluetooth. Its offsets are the same on both links.
  const std::size_t at = link == Link::Usb ? 1 : 3;
  std::vector<std::uint8_t> bytes(link == Link::Usb ? 48 : kBluetoothOutputSize, 0);
  bytes[0] = link == Link::Usb ? kUsbOutputId : kBluetoothOutputId;
  std::uint8_t* common = bytes.data() + at;
  switch (report.kind) {
    case OtherReport::Kind::LightBar:
      common[block::kFlag1] = kFlag1LightBar;
      for (std::size_t i = 0; i < 3; ++i) common[block::kRgb + i] = report.values[i];
      break;
    case OtherReport::Kind::TriggersOff:
      common[block::kFlag0] = kFlag0RightTrigger | kFlag0LeftTrigger;
      common[block::kRightTrigger] = kEffectOff;
      common[block::kLeftTrigger] = kEffectOff;
      break;
    case OtherReport::Kind::Rumble:
      common[block::kFlag0] = kFlag0Rumble;
      // The script gives left before right, the reverse of the byte order: "rumble 10 20" puts 10
      // at offset 3 and 20 at offset 2.
      common[kLeftMotor] = report.values[0];
      common[kRightMotor] = report.values[1];
      break;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
    common[block::kHostTimestamp + i] = static_cast<std::uint8_t>(report.host_timestamp >> (8 * i));
  }
  if (link == Link::Bluetooth) {
    // Only the low four bits are kept, in the upper half of the byte: 5 gives 0x50 and 17 wraps to
    // 0x10.
    bytes[1] = static_cast<std::uint8_t>((sequence & 0x0F) << 4);
    bytes[2] = kBluetoothTag;
    // Computed last because it covers bytes 0 to 73, including the sequence and timestamp; a
    // change made after this would invalidate it. It fills bytes 74 to 77, lowest byte first.
    const std::uint32_t crc = crc32_seeded(0xA2, std::span(bytes).first(74));
    for (std::size_t i = 0; i < 4; ++i) bytes[74 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  return bytes;
}

}  // namespace vds
