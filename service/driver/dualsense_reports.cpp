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
  throw std::out_of_range("unknown trigger effect");
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  crc = ~crc;
  for (std::uint8_t byte : bytes) crc = kCrcTable[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
  return ~crc;
}

bool ends_in_bluetooth_crc(std::span<const std::uint8_t> report) {
  if (report.size() <= 4) return false;
  const std::uint8_t seed = kBluetoothFeatureCrcSeed;
  const std::uint32_t crc = crc32(report.first(report.size() - 4), crc32(std::span(&seed, 1)));
  const std::span<const std::uint8_t> tail = report.last(4);
  return tail[0] == (crc & 0xFFU) && tail[1] == ((crc >> 8) & 0xFFU) &&
         tail[2] == ((crc >> 16) & 0xFFU) && tail[3] == (crc >> 24);
}

CommonBlock setup_block() {
  CommonBlock block{};
  block.valid_flag2 = kFlag2LightBarSetup;
  block.light_bar_setup = kLightBarSetupFadeOut;
  return block;
}

CommonBlock state_block(const PadState& state) {
  CommonBlock block{};
  block.valid_flag0 = kFlag0RightTriggerEffect | kFlag0LeftTriggerEffect;
  put_trigger(block.right_trigger, state.right);
  put_trigger(block.left_trigger, state.left);
  if (state.light_bar.taken_over) {
    block.valid_flag1 = kFlag1LightBarColor;
    block.red = state.light_bar.color.red;
    block.green = state.light_bar.color.green;
    block.blue = state.light_bar.color.blue;
  }
  return block;
}

CommonBlock light_bar_block(const LightBarState& light_bar) {
  PadState state;
  state.light_bar = light_bar;
  CommonBlock block = state_block(state);
  block.valid_flag0 = 0;
  std::fill(std::begin(block.right_trigger), std::end(block.right_trigger), 0);
  std::fill(std::begin(block.left_trigger), std::end(block.left_trigger), 0);
  return block;
}

void put_host_timestamp(CommonBlock& block, std::uint32_t stamp) {
  for (std::size_t i = 0; i < 4; ++i) {
    block.host_timestamp[i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  }
}

CommonBlock release_block() {
  CommonBlock block = state_block(PadState{});
  block.valid_flag1 = kFlag1ReleaseLeds;
  return block;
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
  report.sequence = static_cast<std::uint8_t>((sequence & 0x0FU) << 4);
  report.tag = kBluetoothTag;
  report.common = block;
  auto bytes = std::bit_cast<BluetoothReportBytes>(report);
  const std::uint8_t seed = kBluetoothOutputCrcSeed;
  const std::uint32_t crc = crc32(std::span(bytes).first<offsetof(BluetoothOutputReport, crc)>(),
                                  crc32(std::span(&seed, 1)));
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[offsetof(BluetoothOutputReport, crc) + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  return bytes;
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
  return {std::min(level * 10 + 5, 100), charge};
}

std::optional<PadReport> parse_input_report(std::span<const std::uint8_t> report) {
  InputBlock input{};
  if (report.size() == sizeof(UsbInputReport) && report[0] == kUsbInputReportId) {
    std::array<std::uint8_t, sizeof(UsbInputReport)> bytes;
    std::copy(report.begin(), report.end(), bytes.begin());
    input = std::bit_cast<UsbInputReport>(bytes).input;
  } else if (report.size() == sizeof(BluetoothInputReport) &&
             report[0] == kBluetoothInputReportId) {
    const std::uint8_t seed = kBluetoothInputCrcSeed;
    const std::uint32_t crc =
        crc32(report.first(offsetof(BluetoothInputReport, crc)), crc32(std::span(&seed, 1)));
    if (little_endian(report.subspan<offsetof(BluetoothInputReport, crc), 4>()) != crc) {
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
