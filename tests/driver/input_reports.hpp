#pragma once
// Input reports as a DualSense sends them, id first, built by USB offset apart from the driver's
// structs; the Bluetooth CRC comes from a bitwise CRC-32 checked against zlib in the driver's
// tests.

#include <cstddef>
#include <cstdint>
#include <vector>

// Bitwise CRC-32 (zlib's), apart from the driver's table.
inline std::uint32_t reference_crc(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

inline void put_le32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// What an input report carries, by USB offset; Bluetooth adds one.
struct InputFields {
  std::uint32_t pad_clock = 0;  // USB 28..31
  std::uint32_t echo = 0;       // USB 44..47
  std::uint8_t classes = 0;     // USB 48: right low nibble, left high
  std::uint8_t battery = 0;     // USB 53
};

// A full input report: USB 0x01 of 64 bytes, or Bluetooth 0x31 of 78 bytes with its CRC-32 (seed
// 0xA1, bytes 0..73, little-endian in 74..77).
inline std::vector<std::uint8_t> input_report(bool bluetooth, const InputFields& fields) {
  std::vector<std::uint8_t> report(bluetooth ? 78 : 64, 0);
  report[0] = bluetooth ? 0x31 : 0x01;
  const std::size_t shift = bluetooth ? 1 : 0;
  put_le32(report, 28 + shift, fields.pad_clock);
  put_le32(report, 44 + shift, fields.echo);
  report[48 + shift] = fields.classes;
  report[53 + shift] = fields.battery;
  if (bluetooth) {
    std::vector<std::uint8_t> covered{0xA1};
    covered.insert(covered.end(), report.begin(), report.begin() + 74);
    put_le32(report, 74, reference_crc(covered));
  }
  return report;
}
