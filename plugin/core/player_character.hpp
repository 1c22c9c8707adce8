#pragma once
// The player character handle: 0 when the library loads, filled by initSettings and refreshed at
// the start of every pass; the samplers read it.

#include <cstdint>

namespace hapticfeed {

inline constexpr std::uint64_t kPlayerCharacterNative = 0x096275889B8E0EE0;
inline constexpr std::uint64_t kPlayerIdNative = 0x217E9DC48139933D;

std::uint32_t playerCharacter();
// Asks the game again (native 0x096275889B8E0EE0, no arguments) and keeps the answer.
void refreshPlayerCharacter();

// The player id (native 0x217E9DC48139933D, no arguments): never kept, the samplers ask for it
// afresh at each point of their chains that needs it.
std::uint32_t queryPlayerId();

}  // namespace hapticfeed
