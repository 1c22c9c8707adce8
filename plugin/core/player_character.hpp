#pragma once
// The player character handle: 0 when the library loads, filled by initSettings and refreshed at
// the start of every pass; the samplers read it.

#include <cstdint>

namespace hapticfeed {

inline constexpr std::uint64_t kPlayerCharacterNative = 0x096275889B8E0EE0;

std::uint32_t playerCharacter();
// Asks the game again (native 0x096275889B8E0EE0, no arguments) and keeps the answer.
void refreshPlayerCharacter();

}  // namespace hapticfeed
