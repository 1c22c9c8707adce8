#pragma once
// What the pad reports back, in its input reports (USB 0x01, 64 bytes; Bluetooth 0x31, 78 bytes
// with a CRC-32 seeded 0xA1 in the last four; Bluetooth simple mode 0x01, 10 bytes, carries none of
// it): its clock, the echo of the host timestamp of the last output report it took from any
// program, the class of the effect on each trigger, and its battery. Shared by the virtual pad and
// the uhid pad; the class each effect byte reports is this model's choice (no open driver knows).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pad_report.hpp"

namespace vds {

// The high nibble of the battery byte.
enum class Charge : std::uint8_t {
  Discharging = 0x0,
  Charging = 0x1,
  Full = 0x2,
  NotCharging = 0xA,
  Error = 0xF
};

struct Battery {
  int percent = 85;  // 0 to 100
  Charge charge = Charge::Discharging;

  bool operator==(const Battery&) const = default;
};

// The clock of a pad that has been on for a minute: past the Bluetooth connection animation.
inline constexpr std::uint32_t kLongOnClock = 180'000'000;
// Clock units per microsecond (one unit is about 0.33 µs).
inline constexpr std::uint64_t kClockPerUs = 3;

// What the pad says back, read from the environment (the same variables for both pads):
//   VDS_ECHO     0: the pad never echoes the host timestamp (the field stays 0); default 1
//   VDS_CLASSES  0: the pad reports class 0 for every effect; default 1 (the model below)
//   VDS_BATTERY  PERCENT[,discharging|charging|full|not-charging|error]; the level nibble is
//                PERCENT / 10, so 65 reads back as 65 % and 70 as 75 %. Default 85, charging
//                over USB and discharging over Bluetooth
//   VDS_CLOCK    the pad's clock at power-on (its plug-in); default kLongOnClock. 0 shows a
//                freshly connected pad, whose clock reaches 10,200,000 after 3.4 s
struct InputConfig {
  bool echo = true;
  bool classes = true;
  std::optional<Battery> battery;  // unset: the default for the link
  std::uint32_t clock_at_power_on = kLongOnClock;
};

// False, with the reason in `error`, when a variable holds something the pad cannot be.
bool read_input_config(InputConfig& config, std::string& error);
std::optional<Battery> parse_battery(std::string_view text);
Battery battery_for(const InputConfig& config, Link link);

// The class the model reports for an effect byte: 0 off (0x05) or unknown, 1 feedback (0x01,
// 0x21), 2 weapon (0x02, 0x22, 0x25), 3 vibration (0x06, 0x26).
std::uint8_t effect_class(std::uint8_t mode);
// Right trigger's class in the low nibble, left's in the high.
std::uint8_t class_byte(const PadState& state);
// Level (percent / 10, at most 10) in the low nibble, the charge in the high.
std::uint8_t battery_byte(const Battery& battery);
// The pad's clock `since_power_on_us` after its power-on; 32 bits, wrapping.
std::uint32_t pad_clock(std::uint32_t at_power_on, std::uint64_t since_power_on_us);

struct InputFields {
  std::uint32_t clock = 0;
  std::uint32_t echo = 0;
  std::uint8_t classes = 0;
  std::uint8_t battery = 0;
  std::uint8_t counter = 0;  // the report's sequence counter
};

inline constexpr std::size_t kInputMaxSize = 78;
using InputBuffer = std::array<std::uint8_t, kInputMaxSize>;

// Builds the input report the pad sends on `link` (`full_mode`: Bluetooth past simple mode);
// returns its size.
std::size_t build_input_report(Link link, bool full_mode, const InputFields& fields,
                               InputBuffer& out);

// The fields of an input report; nullopt for a simple-mode report, a wrong size or, over
// Bluetooth, a wrong CRC.
std::optional<InputFields> read_input_report(Link link, std::span<const std::uint8_t> report);

}  // namespace vds
