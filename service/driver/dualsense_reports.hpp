#pragma once
// The DualSense's facts, in one place: which products are pads, the steps at open, how often the
// pad takes reports, and its reports. Offsets count the report id as byte 0; every multi-byte field
// is little-endian. The 47-byte common output block is the same over both links: USB wraps it as
// report 0x02 (48 bytes), Bluetooth as report 0x31 (78 bytes) with a sequence number, a tag and a
// CRC-32. Input reports read the same way: a 63-byte block after the id over USB (report 0x01, 64
// bytes), after the id and one more byte over Bluetooth (report 0x31, 78 bytes, CRC-32 at the end).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/pad_battery.hpp"
#include "driver/pad_link.hpp"
#include "driver/pad_parts.hpp"
#include "driver/pad_state.hpp"

namespace dualsense {

inline constexpr std::uint16_t kVendorId = 0x054C;
inline constexpr std::uint16_t kProductDualSense = 0x0CE6;
inline constexpr std::uint16_t kProductDualSenseEdge = 0x0DF2;
// Over USB the pad's HID interface; the others are audio.
inline constexpr int kUsbHidInterface = 3;

// The shortest gap between two reports the pad takes, per link.
inline constexpr std::chrono::milliseconds kUsbReportInterval{4};
inline constexpr std::chrono::milliseconds kBluetoothReportInterval{10};
constexpr std::chrono::milliseconds report_interval(PadLink link) {
  return link == PadLink::Usb ? kUsbReportInterval : kBluetoothReportInterval;
}
// Pause between the light-bar setup report and the first colour.
inline constexpr std::chrono::milliseconds kSetupSettleTime{10};
// Over Bluetooth the pad plays its connection animation until its clock reads this (about 3.4 s,
// as SDL's driver waits); a light-bar setup sent sooner may be ignored.
inline constexpr std::uint32_t kAnimationEndTicks = 10'200'000;
// The pad's clock ticks three times a microsecond.
inline constexpr std::uint32_t kPadClockTicksPerMicrosecond = 3;
// How long an open waits for the pad's first full report over Bluetooth, to read its clock: the
// simple mode's reports may still come first for a few milliseconds.
inline constexpr std::chrono::milliseconds kFirstFullReportWait{50};

// valid_flag0: which fields of the block the pad applies. Clear flags leave the pad's own values
// alone.
inline constexpr std::uint8_t kFlag0RightTriggerEffect = 0x04;
inline constexpr std::uint8_t kFlag0LeftTriggerEffect = 0x08;
// valid_flag1. 0x40 (apply the attenuation byte, which weakens the triggers) is never set.
inline constexpr std::uint8_t kFlag1LightBarColor = 0x04;
// Hands the LEDs back to the pad and turns them off: only when letting go of the pad.
inline constexpr std::uint8_t kFlag1ReleaseLeds = 0x08;
// valid_flag2.
inline constexpr std::uint8_t kFlag2LightBarSetup = 0x02;
// Light-bar setup byte: fade out the pad's own connection animation so the host's colour shows.
inline constexpr std::uint8_t kLightBarSetupFadeOut = 0x02;

// Trigger effect mode bytes.
inline constexpr std::uint8_t kModeOff = 0x05;  // 0x00 leaves the last effect on with some firmware
inline constexpr std::uint8_t kModeRigid = 0x01;
inline constexpr std::uint8_t kModePulse = 0x02;
inline constexpr std::uint8_t kModeRigidAB = 0x25;
inline constexpr std::uint8_t kModePulseA = 0x22;
inline constexpr std::uint8_t kModePulseB = 0x06;

inline constexpr std::uint8_t kUsbOutputReportId = 0x02;
inline constexpr std::uint8_t kBluetoothOutputReportId = 0x31;
// Byte 2 of a Bluetooth output report; the pad ignores a report without it.
inline constexpr std::uint8_t kBluetoothTag = 0x10;
// Bluetooth reports end in a CRC-32 over a seed byte of their kind followed by the report from its
// id on: output reports 0xA2, input reports 0xA1, feature reports read from the pad 0xA3.
inline constexpr std::uint8_t kBluetoothOutputCrcSeed = 0xA2;
inline constexpr std::uint8_t kBluetoothInputCrcSeed = 0xA1;
inline constexpr std::uint8_t kBluetoothFeatureCrcSeed = 0xA3;

// Feature reports whose reading switches a Bluetooth pad from its simple mode to full mode, in the
// order the kernel's driver reads them, with their lengths including the id.
struct FeatureReport {
  std::uint8_t id;
  std::size_t length;
};
inline constexpr std::array<FeatureReport, 3> kFullModeFeatureReports{{
    {0x09, 20},  // pairing
    {0x20, 64},  // firmware
    {0x05, 41},  // calibration
}};

// Feature reports whose last four bytes are a CRC-32 over Bluetooth and data over USB, as the
// kernel's driver checks them: they tell the link where the system names no bus.
inline constexpr std::array<FeatureReport, 2> kLinkTellingFeatureReports{{
    {0x05, 41},  // calibration
    {0x20, 64},  // firmware
}};

#pragma pack(push, 1)
struct CommonBlock {
  std::uint8_t valid_flag0;
  std::uint8_t valid_flag1;
  std::uint8_t motor_right;  // weak motor
  std::uint8_t motor_left;   // strong motor
  std::uint8_t audio[4];
  std::uint8_t mic_led;
  std::uint8_t power_save;
  std::uint8_t right_trigger[11];  // mode byte, then p1 to p10
  std::uint8_t left_trigger[11];
  // Echoed back in the pad's input reports (of the last output report it took, from any program):
  // padrelay's own value, never 0, tells its reports from others'. Others leave it 0.
  std::uint8_t host_timestamp[4];
  std::uint8_t attenuation;  // bits 4 to 6 weaken the triggers when valid_flag1 0x40 is set
  std::uint8_t reserved2;
  std::uint8_t valid_flag2;
  std::uint8_t reserved3[2];
  std::uint8_t light_bar_setup;
  std::uint8_t led_brightness;
  std::uint8_t player_leds;
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};
static_assert(sizeof(CommonBlock) == 47);
// Offsets within the USB report (block offset + 1), as the pad's documentation counts them.
static_assert(offsetof(CommonBlock, right_trigger) + 1 == 11);
static_assert(offsetof(CommonBlock, left_trigger) + 1 == 22);
static_assert(offsetof(CommonBlock, host_timestamp) + 1 == 33);
static_assert(offsetof(CommonBlock, attenuation) + 1 == 37);
static_assert(offsetof(CommonBlock, valid_flag2) + 1 == 39);
static_assert(offsetof(CommonBlock, light_bar_setup) + 1 == 42);
static_assert(offsetof(CommonBlock, red) + 1 == 45);

struct UsbOutputReport {
  std::uint8_t report_id;
  CommonBlock common;
};
static_assert(sizeof(UsbOutputReport) == 48);

struct BluetoothOutputReport {
  std::uint8_t report_id;
  std::uint8_t sequence;  // high nibble 0 to 15, low nibble 0
  std::uint8_t tag;
  CommonBlock common;
  std::uint8_t reserved[24];
  std::uint8_t crc[4];  // CRC-32, little-endian
};
static_assert(sizeof(BluetoothOutputReport) == 78);
static_assert(offsetof(BluetoothOutputReport, crc) == 74);
inline constexpr std::uint8_t kUsbInputReportId = 0x01;
inline constexpr std::uint8_t kBluetoothInputReportId = 0x31;  // full mode; simple mode sends 0x01

// Input block: USB bytes 1 to 63, Bluetooth bytes 2 to 64. The clock and the battery are as the
// kernel's driver reads them; the echo and the effect classes as public notes describe them, so
// what the pad reports for padrelay's own state is learned, not assumed.
struct InputBlock {
  std::uint8_t sticks_and_buttons[27];
  std::uint8_t pad_clock[4];  // units of about 1/3 us since the pad was switched on
  std::uint8_t motion[10];
  std::uint8_t right_trigger_status;  // stop position (low nibble), status (high nibble)
  std::uint8_t left_trigger_status;
  std::uint8_t host_timestamp_echo[4];  // the last output report's host_timestamp
  std::uint8_t trigger_effect_classes;  // right in the low nibble, left in the high
  std::uint8_t reserved[4];
  std::uint8_t battery;  // level (low nibble), charge state (high nibble)
  std::uint8_t rest[10];
};
static_assert(sizeof(InputBlock) == 63);
static_assert(offsetof(InputBlock, pad_clock) + 1 == 28);
static_assert(offsetof(InputBlock, host_timestamp_echo) + 1 == 44);
static_assert(offsetof(InputBlock, trigger_effect_classes) + 1 == 48);
static_assert(offsetof(InputBlock, battery) + 1 == 53);

struct UsbInputReport {
  std::uint8_t report_id;
  InputBlock input;
};
static_assert(sizeof(UsbInputReport) == 64);

struct BluetoothInputReport {
  std::uint8_t report_id;
  std::uint8_t header;
  InputBlock input;
  std::uint8_t more[9];
  std::uint8_t crc[4];  // CRC-32, little-endian
};
static_assert(sizeof(BluetoothInputReport) == 78);
static_assert(offsetof(BluetoothInputReport, crc) == 74);
#pragma pack(pop)

// The largest input report: Bluetooth full mode.
inline constexpr std::size_t kMaxInputReportSize = sizeof(BluetoothInputReport);

// What an input report tells the driver.
struct PadReport {
  std::uint32_t pad_clock = 0;
  std::uint32_t echo = 0;                   // host_timestamp of the last output report the pad took
  std::uint8_t trigger_effect_classes = 0;  // both nibbles, compared whole
  PadBattery battery;
};

// A USB report 0x01 of 64 bytes or a Bluetooth report 0x31 of 78 bytes whose CRC is right, as read
// (id first); nothing for any other report (Bluetooth simple mode's 0x01 of 10 bytes carries none
// of these fields).
std::optional<PadReport> parse_input_report(std::span<const std::uint8_t> report);

// How long the pad still plays its connection animation when its clock reads `pad_clock`; nothing
// once it is over, or for a pad that reports no clock (0: simple mode, or a firmware without it).
std::optional<std::chrono::microseconds> animation_left(std::uint32_t pad_clock);

// The battery byte: level × 10 + 5 percent, at most 100, and the charge state.
PadBattery battery_of(std::uint8_t battery);

using UsbReportBytes = std::array<std::uint8_t, sizeof(UsbOutputReport)>;
using BluetoothReportBytes = std::array<std::uint8_t, sizeof(BluetoothOutputReport)>;

std::uint8_t effect_mode(TriggerEffect effect);

// The standard reflected CRC-32 (zlib's crc32): feed `crc` from a previous call to continue a
// running CRC.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The CRC a Bluetooth report of the kind of `seed` carries for `covered` (the report from its id
// up to the CRC).
std::uint32_t bluetooth_crc(std::uint8_t seed, std::span<const std::uint8_t> covered);

// Whether a feature report as read (id first) ends in the CRC a Bluetooth pad puts there.
bool ends_in_bluetooth_crc(std::span<const std::uint8_t> report);

// The common block that sets `parts` of the pad to what `state` has for them; every other field's
// flag stays clear, so the pad leaves it alone. A colour part is empty while the relay has set no
// colour. The release part turns the LEDs off and hands them back: only in the last report, with
// both triggers off.
CommonBlock common_block(const PadState& state, PadParts parts);
// Marks a block as padrelay's: `stamp`, never 0, comes back in the pad's input reports.
void put_host_timestamp(CommonBlock& block, std::uint32_t stamp);

UsbReportBytes usb_report(const CommonBlock& block);
// `sequence` counts reports on the link; only its low 4 bits are sent.
BluetoothReportBytes bluetooth_report(const CommonBlock& block, std::uint8_t sequence);

}  // namespace dualsense
