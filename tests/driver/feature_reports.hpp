#pragma once
// Feature reports as a DualSense returns them, id first, for the tests that tell the link from
// them. The CRC bytes were computed once with Python's zlib, apart from the driver's code:
// zlib.crc32(b"\xA3" + report[:-4]) written little-endian.

#include <cstdint>
#include <vector>

namespace feature_reports {

// Calibration (0x05, 41 bytes): bytes 1 to 36 count 1 to 36.
inline std::vector<std::uint8_t> calibration_body() {
  std::vector<std::uint8_t> report(41, 0);
  report[0] = 0x05;
  for (std::uint8_t i = 1; i <= 36; ++i) report[i] = i;
  return report;
}

// Firmware (0x20, 64 bytes): byte i (1 to 59) is i * 7, modulo 256.
inline std::vector<std::uint8_t> firmware_body() {
  std::vector<std::uint8_t> report(64, 0);
  report[0] = 0x20;
  for (unsigned i = 1; i <= 59; ++i) report[i] = static_cast<std::uint8_t>(i * 7);
  return report;
}

inline std::vector<std::uint8_t> with_tail(std::vector<std::uint8_t> report,
                                           std::initializer_list<std::uint8_t> tail) {
  std::copy(tail.begin(), tail.end(), report.end() - 4);
  return report;
}

// Over Bluetooth: the CRC in the last four bytes.
inline std::vector<std::uint8_t> bluetooth_calibration() {
  return with_tail(calibration_body(), {0xCD, 0x22, 0x95, 0x80});
}
inline std::vector<std::uint8_t> bluetooth_firmware() {
  return with_tail(firmware_body(), {0x55, 0x33, 0xF3, 0x2E});
}
// Over USB the same bytes end in data (here the CRC with one bit changed, the nearest miss).
inline std::vector<std::uint8_t> usb_calibration() {
  return with_tail(calibration_body(), {0xCD, 0x22, 0x95, 0x81});
}
inline std::vector<std::uint8_t> usb_firmware() {
  return with_tail(firmware_body(), {0x00, 0x00, 0x00, 0x00});
}

}  // namespace feature_reports
