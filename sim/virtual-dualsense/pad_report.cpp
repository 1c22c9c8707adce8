/*
 * Checks output reports and folds the accepted ones into a PadState, and holds the CRC and the
 * effect names used along the way. OutputDecoder::apply first finds the common block by link, then
 * tests everything that can refuse the report, and only then writes to the state, so a refused
 * report leaves the state alone. The decoder itself remembers just the last Bluetooth sequence
 * number, so reports must be passed in the order they arrive. effect_name and effect_code share
 * one table, which keeps the two directions in step.
 */
#include "pad_report.hpp"

#include <charconv>
#include <cstdio>

namespace vds {
namespace {

// Each entry is the CRC effect of one byte value, worked out bit by bit from the low end; crc_step
// can then take a whole byte at a time.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr auto kCrcTable = make_crc_table();

std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte) {
  return kCrcTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
}

std::string hex_byte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

struct EffectNameEntry {
  std::uint8_t code;
  std::string_view name;
};

constexpr std::array<EffectNameEntry, 6> kEffectNames{{
    {0x05, "Off"},
    {0x01, "Rigid"},
    {0x02, "Pulse"},
    {0x25, "RigidAB"},
    {0x22, "PulseA"},
    {0x06, "PulseB"},
}};

// Modes 0xFC to 0xFE put the trigger motor into calibration; a host must never send them.
bool is_calibration_mode(std::uint8_t mode) {
  return mode >= 0xFC && mode <= 0xFE;
}

// Works on a copy of the verdict, so whatever was read before the refusal, such as sequence or
// flags, still reaches the caller.
Verdict reject(Verdict verdict, std::string reason) {
  verdict.accepted = false;
  verdict.reason = std::move(reason);
  return verdict;
}

// Needs 11 bytes: the mode, then the ten parameters. All of them are replaced, so none survives
// from an earlier effect.
void read_trigger(std::span<const std::uint8_t> bytes, TriggerState& trigger) {
  trigger.mode = bytes[0];
  for (std::size_t i = 0; i < trigger.params.size(); ++i) trigger.params[i] = bytes[1 + i];
}

}  // namespace

std::uint32_t crc32_seeded(std::uint8_t seed, std::span<const std::uint8_t> data) {
  // The seed goes through as if it were the first data byte, so it need not be stored in the
  // report.
  std::uint32_t crc = crc_step(0xFFFFFFFFU, seed);
  for (std::uint8_t byte : data) crc = crc_step(crc, byte);
  return ~crc;
}

std::string effect_name(std::uint8_t mode) {
  for (const auto& entry : kEffectNames) {
    if (entry.code == mode) return std::string(entry.name);
  }
  return hex_byte(mode);
}

int effect_code(std::string_view name) {
  for (const auto& entry : kEffectNames) {
    if (entry.name == name) return entry.code;
  }
  // Exactly two hex digits, as hex_byte writes them: "0x21" gives 33, while "0x5" gives -1. A byte
  // that has a name is accepted in hex too.
  if (name.size() == 4 && name.substr(0, 2) == "0x") {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(name.data() + 2, name.data() + 4, value, 16);
    if (ec == std::errc{} && end == name.data() + 4) return static_cast<int>(value);
  }
  return -1;
}

std::string_view bar_name(BarControl bar) {
  switch (bar) {
    case BarControl::Pad:
      return "pad";
    case BarControl::Host:
      return "host";
    case BarControl::Released:
      return "released";
  }
  // Reached only by a value outside the enum; state_of in the trace code refuses this text.
  return "?";
}

Verdict OutputDecoder::apply(std::span<const std::uint8_t> report, PadState& state) {
  Verdict verdict;
  if (report.empty()) return reject(verdict, "empty report");

  std::span<const std::uint8_t> common;
  if (link_ == Link::Usb) {
    if (report[0] != kUsbOutputId) {
      return reject(verdict, "report id " + hex_byte(report[0]) + ", expected 0x02 over USB");
    }
    // The descriptor declares 47 data bytes; Linux also takes 63 zero-padded ones.
    if (report.size() != 48 && report.size() != 63) {
      return reject(verdict,
                    "length " + std::to_string(report.size()) + ", expected 48 or 63 over USB");
    }
    // Skips the report id. In a 63-byte report the bytes after the block are ignored.
    common = report.subspan(1, block::kSize);
  } else {
    if (report[0] != kBluetoothOutputId) {
      return reject(verdict, "report id " + hex_byte(report[0]) + ", expected 0x31 over Bluetooth");
    }
    if (report.size() != kBluetoothOutputSize) {
      return reject(verdict,
                    "length " + std::to_string(report.size()) + ", expected 78 over Bluetooth");
    }
    // CRC first: a corrupted report tells nothing reliable about its sequence number.
    const std::uint32_t want = crc32_seeded(0xA2, report.first(74));
    const std::uint32_t got =
        static_cast<std::uint32_t>(report[74]) | static_cast<std::uint32_t>(report[75]) << 8 |
        static_cast<std::uint32_t>(report[76]) << 16 | static_cast<std::uint32_t>(report[77]) << 24;
    if (want != got) {
      char text[64];
      std::snprintf(text, sizeof text, "CRC %08x, expected %08x", got, want);
      return reject(verdict, text);
    }
    if ((report[1] & 0x0FU) != 0) {
      return reject(verdict, "sequence byte " + hex_byte(report[1]) + " has a non-zero low nibble");
    }
    verdict.sequence = report[1] >> 4;
    // The first report may carry any number; after that each must be one higher, with 15 followed
    // by 0.
    const int expected = last_sequence_ < 0 ? verdict.sequence : (last_sequence_ + 1) % 16;
    // Stored before the comparison, so a gap costs one report: after 3, a 5 is refused, but a
    // following 6 is accepted. A report that failed the CRC never gets here and leaves the number
    // as it was.
    last_sequence_ = verdict.sequence;
    if (verdict.sequence != expected) {
      return reject(verdict, "sequence " + std::to_string(verdict.sequence) + ", expected " +
                                 std::to_string(expected));
    }
    if (report[2] != kBluetoothTag) {
      return reject(verdict, "tag " + hex_byte(report[2]) + ", expected 0x10");
    }
    common = report.subspan(3, block::kSize);
  }

  verdict.flags = {common[block::kFlag0], common[block::kFlag1], common[block::kFlag2]};
  const ReportFlags& f = verdict.flags;
  if (f.flag0 == 0 && f.flag1 == 0 && f.flag2 == 0) return reject(verdict, "no valid flag set");
  if ((f.flag1 & kFlag1Attenuation) != 0) {
    return reject(verdict,
                  "valid_flag1 0x40 applies the attenuation byte, which weakens the triggers");
  }
  const std::uint8_t right_mode = common[block::kRightTrigger];
  const std::uint8_t left_mode = common[block::kLeftTrigger];
  // A calibration mode matters only when its trigger's flag is set; otherwise the byte would not
  // be applied at all.
  if ((f.flag0 & kFlag0RightTrigger) != 0 && is_calibration_mode(right_mode)) {
    return reject(verdict, "right trigger mode " + hex_byte(right_mode) + " is a calibration mode");
  }
  if ((f.flag0 & kFlag0LeftTrigger) != 0 && is_calibration_mode(left_mode)) {
    return reject(verdict, "left trigger mode " + hex_byte(left_mode) + " is a calibration mode");
  }

  // From here on nothing can refuse the report. Checks that can must stay above, or a refused
  // report could leave the state half changed.
  verdict.accepted = true;
  for (std::size_t i = 0; i < 4; ++i) {
    // Little-endian: bytes 10 27 00 00 (hex) give 10,000.
    verdict.host_timestamp |= static_cast<std::uint32_t>(common[block::kHostTimestamp + i])
                              << (8 * i);
  }
  if ((f.flag0 & kFlag0RightTrigger) != 0)
    read_trigger(common.subspan(block::kRightTrigger, 11), state.right);
  if ((f.flag0 & kFlag0LeftTrigger) != 0)
    read_trigger(common.subspan(block::kLeftTrigger, 11), state.left);
  if ((f.flag2 & kFlag2LightBarSetup) != 0 &&
      (common[block::kLightBarSetup] & kSetupLightOut) != 0) {
    state.bar = BarControl::Host;
  }
  if ((f.flag1 & kFlag1LightBar) != 0) {
    // The colour is stored whoever drives the bar, so rgb alone does not tell what is lit; `bar`
    // has to be read with it.
    for (std::size_t i = 0; i < 3; ++i) state.rgb[i] = common[block::kRgb + i];
  }
  if ((f.flag1 & kFlag1PlayerLeds) != 0) state.player_leds = common[block::kPlayerLeds];
  if ((f.flag1 & kFlag1MicLed) != 0) state.mic_led = common[block::kMicLed];
  // Comes last so that a release wins over a light-bar setup in the same report.
  if ((f.flag1 & kFlag1ReleaseLeds) != 0) state.bar = BarControl::Released;
  return verdict;
}

}  // namespace vds
