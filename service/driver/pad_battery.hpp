#pragma once
// The pad's battery as its input reports tell it.

#include <cstdint>

// 0x0A, 0x0B (voltage or temperature out of range), 0x0F (error) and any state the pad does not
// name are NotCharging.
enum class PadCharge : std::uint8_t { Discharging, Charging, Full, NotCharging };

struct PadBattery {
  int percent = 0;  // 0 to 100, in steps of 10 from 5
  PadCharge charge = PadCharge::Discharging;
  friend bool operator==(const PadBattery&, const PadBattery&) = default;
};
