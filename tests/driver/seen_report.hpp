#pragma once
// What the driver's tests read of a report it wrote.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fake_hid.hpp"

// Fields of an output report by USB offset, whichever link carried it.
struct Seen {
  explicit Seen(const WrittenReport& written) : bytes(written.bytes) {
    shift = bytes.at(0) == 0x31 ? 2 : 0;
  }
  std::uint8_t at(std::size_t usb_offset) const { return bytes.at(usb_offset + shift); }
  std::uint8_t flag0() const { return at(1); }
  std::uint8_t flag1() const { return at(2); }
  std::uint8_t flag2() const { return at(39); }
  std::uint8_t right_mode() const { return at(11); }
  std::uint8_t left_mode() const { return at(22); }
  std::uint8_t right(std::size_t slot) const { return at(12 + slot); }
  std::uint8_t left(std::size_t slot) const { return at(23 + slot); }
  // The host timestamp, little-endian in bytes 33 to 36.
  std::uint32_t stamp() const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at(33 + i)) << (8 * i);
    return value;
  }
  std::array<std::uint8_t, 3> colour() const { return {at(45), at(46), at(47)}; }

  std::vector<std::uint8_t> bytes;
  std::size_t shift;
};
