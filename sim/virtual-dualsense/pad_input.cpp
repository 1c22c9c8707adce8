/*
 * Reads the pad's settings from the environment, packs what the pad reports about itself into
 * input reports and unpacks such reports again. The helpers for class, battery and clock produce
 * values in the form InputFields carries; build_input_report lays them out for the link and
 * read_input_report takes them back out through the same offsets, so a layout change reaches both
 * directions. Nothing is remembered between calls: the caller supplies counter, clock and echo for
 * each report. The echo and classes switches are only read here, so applying them is up to the
 * caller.
 */
#include "pad_input.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vds {
namespace {

// Offsets in the USB report; Bluetooth's are one further (its byte 1 is a sequence byte).
constexpr std::size_t kCounter = 7;
constexpr std::size_t kButtons = 8;  // hat in the low nibble: 8 is released
constexpr std::size_t kClock = 28;
constexpr std::size_t kEcho = 44;
constexpr std::size_t kClasses = 48;
constexpr std::size_t kBattery = 53;
constexpr std::size_t kUsbSize = 64;
constexpr std::size_t kBluetoothSize = 78;
constexpr std::size_t kSimpleSize = 10;

// Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12. The
// caller guarantees four bytes from `at` on.
void put_le32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_le32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
  return value;
}

// The size must have been checked before: under four bytes the subtraction would wrap.
std::uint32_t crc_field(std::span<const std::uint8_t> report) {
  return get_le32(report, report.size() - 4);
}

// The whole text must be a number: from_chars takes no leading blank or plus sign, and the end
// check refuses "12x". Empty and overflowing texts give nullopt too.
std::optional<long long> parse_integer(std::string_view text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A 0/1 switch; false when the text is neither.
bool read_switch(const char* name, bool& value, std::string& error) {
  const char* text = std::getenv(name);
  // Unset and empty both leave `value` as it was, so the caller must have put the default there
  // first.
  if (text == nullptr || *text == '\0') return true;
  const std::string_view v = text;
  if (v != "0" && v != "1") {
    error = std::string(name) + " must be 0 or 1";
    return false;
  }
  value = v == "1";
  return true;
}

}  // namespace

std::optional<Battery> parse_battery(std::string_view text) {
  const std::size_t comma = text.find(',');
  // Without a comma, `comma` is npos and substr takes the whole text. "65,charging" gives 65 here
  // and "charging" below.
  const auto percent = parse_integer(text.substr(0, comma));
  if (!percent || *percent < 0 || *percent > 100) return std::nullopt;
  Battery battery{static_cast<int>(*percent), Charge::Discharging};
  if (comma == std::string_view::npos) return battery;
  const std::string_view charge = text.substr(comma + 1);
  if (charge == "charging") {
    battery.charge = Charge::Charging;
  } else if (charge == "full") {
    battery.charge = Charge::Full;
  } else if (charge == "not-charging") {
    battery.charge = Charge::NotCharging;
  } else if (charge == "error") {
    battery.charge = Charge::Error;
  } else if (charge != "discharging") {
    // This also refuses a trailing comma: "50," has an empty charge, which is not the same as
    // leaving the charge out.
    return std::nullopt;
  }
  return battery;
}

bool read_input_config(InputConfig& config, std::string& error) {
  // The defaults go in first because each variable below overwrites its field only when it is set.
  // After a failure, the fields read before it keep their new values.
  config = {};
  if (!read_switch("VDS_ECHO", config.echo, error)) return false;
  if (!read_switch("VDS_CLASSES", config.classes, error)) return false;
  if (const char* text = std::getenv("VDS_BATTERY"); text != nullptr && *text != '\0') {
    config.battery = parse_battery(text);
    if (!config.battery) {
      error = "VDS_BATTERY must be PERCENT[,discharging|charging|full|not-charging|error]";
      return false;
    }
  }
  if (const char* text = std::getenv("VDS_CLOCK"); text != nullptr && *text != '\0') {
    const auto clock = parse_integer(text);
    // Parsed as long long so that negative and too large numbers can be refused here instead of
    // being cut to 32 bits by the cast.
    if (!clock || *clock < 0 || *clock > 0xFFFFFFFFLL) {
      error = "VDS_CLOCK must be a number from 0 to 4294967295";
      return false;
    }
    config.clock_at_power_on = static_cast<std::uint32_t>(*clock);
  }
  return true;
}

Battery battery_for(const InputConfig& config, Link link) {
  if (config.battery) return *config.battery;
  return {85, link == Link::Usb ? Charge::Charging : Charge::Discharging};
}

std::uint8_t effect_class(std::uint8_t mode) {
  switch (mode) {
    case 0x01:
    case 0x21:
      return 1;
    case 0x02:
    case 0x22:
    case 0x25:
      return 2;
    case 0x06:
    case 0x26:
      return 3;
    default:
      return 0;
  }
}

std::uint8_t class_byte(const PadState& state) {
  // The shift binds tighter than the or: left 0x02 (class 2) with right 0x21 (class 1) gives 0x21.
  return static_cast<std::uint8_t>(effect_class(state.left.mode) << 4 |
                                   effect_class(state.right.mode));
}

std::uint8_t battery_byte(const Battery& battery) {
  // Integer division drops the units, so 85 becomes level 8; with Charging the whole byte is 0x18.
  const int level = std::clamp(battery.percent / 10, 0, 10);
  return static_cast<std::uint8_t>(static_cast<unsigned>(battery.charge) << 4 |
                                   static_cast<unsigned>(level));
}

std::uint32_t pad_clock(std::uint32_t at_power_on, std::uint64_t since_power_on_us) {
  // The sum is made in 64 bits and then cut to 32, which gives the wrap. One second after a start
  // at 180,000,000 the clock reads 183,000,000; from that start it wraps after about 1,372
  // seconds.
  return static_cast<std::uint32_t>(at_power_on + since_power_on_us * kClockPerUs);
}

std::size_t build_input_report(Link link, bool full_mode, const InputFields& fields,
                               InputBuffer& out) {
  // Clears what an earlier report left in the buffer, since only some of the bytes are written
  // below.
  out.fill(0);
  out[0] = 0x01;
  if (link == Link::Bluetooth && !full_mode) {
    // Sticks, buttons and analog triggers only.
    std::fill_n(out.begin() + 1, 4, 0x80);
    out[5] = 0x08;
    return kSimpleSize;
  }
  const std::size_t shift = link == Link::Usb ? 0 : 1;
  // Over Bluetooth body[i] is out[i + 1], so the USB offsets serve both links: the clock at 28
  // lands at byte 29.
  const auto body = std::span(out).subspan(shift);
  std::fill_n(body.begin() + 1, 4, 0x80);  // sticks centred
  body[kCounter] = fields.counter;
  body[kButtons] = 0x08;
  put_le32(body, kClock, fields.clock);
  put_le32(body, kEcho, fields.echo);
  body[kClasses] = fields.classes;
  body[kBattery] = fields.battery;
  if (link == Link::Usb) return kUsbSize;
  out[0] = 0x31;
  // Only the low four bits of the counter survive the shift: 0x25 gives 0x50. The full counter is
  // still in the body.
  out[1] = static_cast<std::uint8_t>(fields.counter << 4);
  const auto whole = std::span(out).first(kBluetoothSize);
  // Must stay the last write: the CRC covers the first 74 bytes, including the id and sequence
  // byte set just above.
  put_le32(whole, kBluetoothSize - 4, crc32_seeded(0xA1, whole.first(kBluetoothSize - 4)));
  return kBluetoothSize;
}

std::optional<InputFields> read_input_report(Link link, std::span<const std::uint8_t> report) {
  std::size_t shift = 0;
  if (link == Link::Usb) {
    // The size is tested before report[0], so an empty report is refused without being read.
    if (report.size() != kUsbSize || report[0] != 0x01) return std::nullopt;
  } else {
    if (report.size() != kBluetoothSize || report[0] != 0x31) return std::nullopt;
    // The same seed and the same 74 bytes as in build_input_report, or no report built there would
    // pass.
    if (crc_field(report) != crc32_seeded(0xA1, report.first(kBluetoothSize - 4))) {
      return std::nullopt;
    }
    shift = 1;
  }
  const auto body = report.subspan(shift);
  InputFields fields;
  fields.counter = body[kCounter];
  fields.clock = get_le32(body, kClock);
  fields.echo = get_le32(body, kEcho);
  fields.classes = body[kClasses];
  fields.battery = body[kBattery];
  return fields;
}

}  // namespace vds
