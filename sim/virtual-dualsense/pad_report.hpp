#pragma once
// The virtual pad's own reading of DualSense output reports: it checks a report the way a strict
// pad would and folds the fields whose valid flags are set into the pad's state. Written from the
// report layout alone; it shares nothing with the relay's encoder, so the two can catch each
// other's mistakes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vds {

enum class Link : std::uint8_t { Usb, Bluetooth };

// Who drives the light bar: the pad's own animation (at power-on), the host (after light-bar setup
// "fade the light out"), or nobody (after "release LEDs", which also turns it off).
enum class BarControl : std::uint8_t { Pad, Host, Released };

struct TriggerState {
  std::uint8_t mode = 0;  // raw effect byte; 0 until the host sets one
  std::array<std::uint8_t, 10> params{};

  bool operator==(const TriggerState&) const = default;
};

struct PadState {
  TriggerState right;
  TriggerState left;
  std::array<std::uint8_t, 3> rgb{};
  BarControl bar = BarControl::Pad;
  std::uint8_t player_leds = 0;
  std::uint8_t mic_led = 0;

  bool operator==(const PadState&) const = default;
};

struct ReportFlags {
  std::uint8_t flag0 = 0;
  std::uint8_t flag1 = 0;
  std::uint8_t flag2 = 0;
};

struct Verdict {
  bool accepted = false;
  std::string reason;  // why a report was dropped; empty when accepted
  ReportFlags flags;
  int sequence = -1;  // Bluetooth sequence number (high nibble of byte 1); -1 over USB
  // The host's own mark in the report (common block bytes 32 to 35, little-endian), which the pad
  // echoes in its input reports. The kernel's driver, SDL and Steam leave it 0.
  std::uint32_t host_timestamp = 0;
};

// Byte meanings of the 47-byte common block (USB bytes 1 to 47, Bluetooth bytes 3 to 49).
namespace block {
inline constexpr std::size_t kSize = 47;
inline constexpr std::size_t kFlag0 = 0;
inline constexpr std::size_t kFlag1 = 1;
inline constexpr std::size_t kMicLed = 8;
inline constexpr std::size_t kRightTrigger = 10;  // mode byte, then 10 parameter bytes
inline constexpr std::size_t kLeftTrigger = 21;
inline constexpr std::size_t kHostTimestamp = 32;
inline constexpr std::size_t kAttenuation = 36;
inline constexpr std::size_t kFlag2 = 38;
inline constexpr std::size_t kLightBarSetup = 41;
inline constexpr std::size_t kPlayerLeds = 43;
inline constexpr std::size_t kRgb = 44;
}  // namespace block

inline constexpr std::uint8_t kFlag0RightTrigger = 0x04;
inline constexpr std::uint8_t kFlag0LeftTrigger = 0x08;
inline constexpr std::uint8_t kFlag1MicLed = 0x01;
inline constexpr std::uint8_t kFlag1LightBar = 0x04;
inline constexpr std::uint8_t kFlag1ReleaseLeds = 0x08;
inline constexpr std::uint8_t kFlag1PlayerLeds = 0x10;
inline constexpr std::uint8_t kFlag1Attenuation =
    0x40;  // applies byte 37, which weakens the triggers
inline constexpr std::uint8_t kFlag2LightBarSetup = 0x02;
inline constexpr std::uint8_t kSetupLightOut = 0x02;

inline constexpr std::uint8_t kUsbOutputId = 0x02;
inline constexpr std::uint8_t kBluetoothOutputId = 0x31;
inline constexpr std::size_t kBluetoothOutputSize = 78;
inline constexpr std::uint8_t kBluetoothTag = 0x10;

// CRC-32 (reflected, polynomial 0xEDB88320, as zlib) over the seed byte followed by `data`.
// Bluetooth seeds: 0xA1 input reports, 0xA2 output reports, 0xA3 feature reports.
std::uint32_t crc32_seeded(std::uint8_t seed, std::span<const std::uint8_t> data);

// "Off", "Rigid", "Pulse", "RigidAB", "PulseA", "PulseB" for the known effect bytes, else "0x.." in
// hex.
std::string effect_name(std::uint8_t mode);
// Inverse of effect_name; -1 for a text that is neither a known name nor a hex byte.
int effect_code(std::string_view name);

std::string_view bar_name(BarControl bar);

// Checks and applies output reports of one open connection; it tracks the Bluetooth sequence
// number.
class OutputDecoder {
 public:
  explicit OutputDecoder(Link link) : link_(link) {}

  // Returns the verdict; `state` changes only when the report is accepted.
  Verdict apply(std::span<const std::uint8_t> report, PadState& state);

 private:
  Link link_;
  int last_sequence_ = -1;
};

}  // namespace vds
