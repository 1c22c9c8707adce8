#pragma once
// How the pad is reached, the one word for it from the driver to the relay's state file and status
// line, and how the driver tells the link of a pad it finds.

#include <cstdint>
#include <optional>

// None: no pad was ever opened; Reconnecting: the pad is away (unplugged, its Bluetooth link
// dropped) and the driver looks for it. An open pad is on Usb or Bluetooth, never on a guessed one.
enum class PadLink : std::uint8_t { None, Usb, Bluetooth, Reconnecting };

struct HidDeviceInfo;
class HidDevice;

// The link of a pad's HID interface as the system names it: Usb or Bluetooth, or nothing for an
// interface that is not the pad's controller interface or whose bus the system does not name.
std::optional<PadLink> link_of(const HidDeviceInfo& info);

// Where the system names no bus (Windows programs under Wine), the pad itself tells the link: over
// Bluetooth its calibration and firmware reports end in a CRC-32, over USB the same bytes are data
// (odds of a match by chance: 1 in 2^32). The first of them the pad answers decides; nothing when
// it answers neither, for the link is never guessed.
std::optional<PadLink> link_told_by_pad(HidDevice& device);
