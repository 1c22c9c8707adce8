#pragma once
// The parts of the pad that padrelay owns, each set by its own valid flag in a report: a report
// carries only the parts it names, and the pad keeps the rest as they are. Re-sending a trigger
// effect that did not change can restart it, so a report names only what changed and what an
// answer to another program asks for.

#include <cstdint>
#include <initializer_list>

#include "driver/pad_state.hpp"

enum class PadPart : std::uint8_t {
  RightTrigger,
  LeftTrigger,
  LightBarColour,
  LightBarSetup,  // the pad's connection animation fades out, so that the host's colour shows
  Release,        // both LEDs handed back to the pad: only when letting go of it
};

class PadParts {
 public:
  constexpr PadParts() = default;
  constexpr PadParts(std::initializer_list<PadPart> parts) {
    for (PadPart part : parts) add(part);
  }

  static constexpr PadParts triggers() { return {PadPart::RightTrigger, PadPart::LeftTrigger}; }

  constexpr bool has(PadPart part) const { return (bits_ & bit(part)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void add(PadPart part) { bits_ = static_cast<std::uint8_t>(bits_ | bit(part)); }
  constexpr PadParts& operator|=(PadParts other) {
    bits_ = static_cast<std::uint8_t>(bits_ | other.bits_);
    return *this;
  }
  friend constexpr PadParts operator|(PadParts a, PadParts b) { return a |= b; }
  friend constexpr bool operator==(PadParts, PadParts) = default;

 private:
  static constexpr std::uint8_t bit(PadPart part) {
    return static_cast<std::uint8_t>(1U << static_cast<unsigned>(part));
  }

  std::uint8_t bits_ = 0;
};

// What the pad needs to go from `sent` to `wanted`: each trigger that differs, and the colour when
// it differs and padrelay has one (until the relay sets one the pad keeps its own). Nothing sent
// yet: every part `wanted` has.
PadParts changed_parts(const PadState* sent, const PadState& wanted);
