/*
 * Builds output report bytes from pad state and reads clock, echo, trigger classes and battery
 * back out of input reports. Going out, common_block fills the shared block, put_host_timestamp
 * can stamp it, and usb_report or bluetooth_report wraps it last, since the Bluetooth CRC covers
 * the block as it then stands. Coming in, parse_input_report picks the layout by size and id. The
 * functions keep no state between calls; the CRC table they share is constant.
 */
#include "driver/dualsense_reports.hpp"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>

namespace dualsense {
namespace {

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < table.size(); ++n) {
    // Each entry is its index after eight shift steps: 0x80 reaches 1 after seven, and the eighth
    // makes table[0x80] 0xEDB88320.
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

std::uint32_t little_endian(std::span<const std::uint8_t, 4> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void put_little_endian(std::uint8_t (&field)[4], std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The mode takes byte 0, so `forces` may hold at most ten values.
void put_trigger(std::uint8_t (&field)[11], const TriggerState& trigger) {
  field[0] = effect_mode(trigger.effect);
  for (std::size_t i = 0; i < trigger.forces.size(); ++i) field[i + 1] = trigger.forces[i];
}

}  // namespace

std::uint8_t effect_mode(TriggerEffect effect) {
  switch (effect) {
    case TriggerEffect::Off:
      return kModeOff;
    case TriggerEffect::Rigid:
      return kModeRigid;
    case TriggerEffect::RigidAB:
      return kModeRigidAB;
    case TriggerEffect::Pulse:
      return kModePulse;
    case TriggerEffect::PulseA:
      return kModePulseA;
    case TriggerEffect::PulseB:
      return kModePulseB;
  }
  // A value outside the cases above throws instead of putting an arbitrary mode byte in a report.
  throw std::out_of_range("unknown trigger effect");
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // Inverting on entry undoes the previous call's inversion on exit, which is what lets calls
  // chain; a `crc` of 0 starts from all ones.
  crc = ~crc;
  for (std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t bluetooth_crc(std::uint8_t seed, std::span<const std::uint8_t> covered) {
  return crc32(covered, crc32(std::span(&seed, 1)));
}

bool ends_in_bluetooth_crc(std::span<const std::uint8_t> report) {
  // Four bytes or fewer leave nothing for the CRC to cover, and a shorter span would break
  // last<4>().
  if (report.size() <= 4) return false;
  return little_endian(report.last<4>()) ==
         bluetooth_crc(kBluetoothFeatureCrcSeed, report.first(report.size() - 4));
}

CommonBlock common_block(const PadState& state, PadParts parts) {
  CommonBlock block{};
  if (parts.has(PadPart::RightTrigger)) {
    block.valid_flag0 |= kFlag0RightTriggerEffect;
    put_trigger(block.right_trigger, state.right);
  }
  if (parts.has(PadPart::LeftTrigger)) {
    block.valid_flag0 |= kFlag0LeftTriggerEffect;
    put_trigger(block.left_trigger, state.left);
  }
  // Without taken_over the flag stays clear even when the colour part is asked for, so no black is
  // sent by default.
  if (parts.has(PadPart::LightBarColour) && state.light_bar.taken_over) {
    block.valid_flag1 |= kFlag1LightBarColor;
    block.red = state.light_bar.color.red;
    block.green = state.light_bar.color.green;
    block.blue = state.light_bar.color.blue;
  }
  if (parts.has(PadPart::Release)) block.valid_flag1 |= kFlag1ReleaseLeds;
  if (parts.has(PadPart::LightBarSetup)) {
    block.valid_flag2 |= kFlag2LightBarSetup;
    block.light_bar_setup = kLightBarSetupFadeOut;
  }
  return block;
}

void put_host_timestamp(CommonBlock& block, std::uint32_t stamp) {
  put_little_endian(block.host_timestamp, stamp);
}

UsbReportBytes usb_report(const CommonBlock& block) {
  UsbOutputReport report{};
  report.report_id = kUsbOutputReportId;
  report.common = block;
  return std::bit_cast<UsbReportBytes>(report);
}

BluetoothReportBytes bluetooth_report(const CommonBlock& block, std::uint8_t sequence) {
  BluetoothOutputReport report{};
  report.report_id = kBluetoothOutputReportId;
  // The count wraps within the high nibble: 15 gives 0xF0, 16 gives 0x00.
  report.sequence = static_cast<std::uint8_t>((sequence & 0x0FU) << 4);
  report.tag = kBluetoothTag;
  report.common = block;
  // This first copy exists only to be hashed; its CRC field is still zero and lies outside the
  // covered 74 bytes. The report is cast again once the CRC is in.
  const auto covered = std::bit_cast<BluetoothReportBytes>(report);
  put_little_endian(
      report.crc, bluetooth_crc(kBluetoothOutputCrcSeed,
                                std::span(covered).first<offsetof(BluetoothOutputReport, crc)>()));
  return std::bit_cast<BluetoothReportBytes>(report);
}

std::optional<std::chrono::microseconds> animation_left(std::uint32_t pad_clock) {
  // This check also keeps the unsigned subtraction below from wrapping. A clock of 9,000,000
  // leaves 1,200,000 ticks, or 400,000 microseconds.
  if (pad_clock == 0 || pad_clock >= kAnimationEndTicks) return std::nullopt;
  return std::chrono::microseconds((kAnimationEndTicks - pad_clock) / kPadClockTicksPerMicrosecond);
}

PadBattery battery_of(std::uint8_t battery) {
  const int level = battery & 0x0F;
  PadCharge charge = PadCharge::NotCharging;
  switch (battery >> 4) {
    case 0x0:
      charge = PadCharge::Discharging;
      break;
    case 0x1:
      charge = PadCharge::Charging;
      break;
    case 0x2:
      charge = PadCharge::Full;
      break;
    default:
      break;
  }
  // 0x18 reads as 85 percent and charging; level 10 would give 105, hence the cap.
  return {std::min(level * 10 + 5, 100), charge};
}

std::optional<PadReport> parse_input_report(std::span<const std::uint8_t> report) {
  InputBlock input{};
  // Size is tested first, so an empty report never has its id read.
  if (report.size() == sizeof(UsbInputReport) && report[0] == kUsbInputReportId) {
    std::array<std::uint8_t, sizeof(UsbInputReport)> bytes;
    std::copy(report.begin(), report.end(), bytes.begin());
    input = std::bit_cast<UsbInputReport>(bytes).input;
  } else if (report.size() == sizeof(BluetoothInputReport) &&
             report[0] == kBluetoothInputReportId) {
    // The CRC is checked before any field is taken, so a damaged report yields nothing rather than
    // wrong values.
    if (little_endian(report.subspan<offsetof(BluetoothInputReport, crc), 4>()) !=
        bluetooth_crc(kBluetoothInputCrcSeed, report.first(offsetof(BluetoothInputReport, crc)))) {
      return std::nullopt;
    }
    std::array<std::uint8_t, sizeof(BluetoothInputReport)> bytes;
    std::copy(report.begin(), report.end(), bytes.begin());
    input = std::bit_cast<BluetoothInputReport>(bytes).input;
  } else {
    return std::nullopt;
  }
  return PadReport{little_endian(input.pad_clock), little_endian(input.host_timestamp_echo),
                   input.trigger_effect_classes, battery_of(input.battery)};
}

}  // namespace dualsense
