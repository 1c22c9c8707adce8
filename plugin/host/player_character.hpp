#pragma once
// The player character handle: 0 when the library loads, filled by initSettings and refreshed at
// the start of every pass; the samplers read it.

#include <cstdint>

namespace hapticfeed {

std::uint32_t playerCharacter();
// Asks the game again (natives::kPlayerCharacter, no arguments) and keeps the answer.
void refreshPlayerCharacter();

// The player id (natives::kPlayerId, no arguments): never kept, the samplers ask for it
// afresh at each point of their chains that needs it.
std::uint32_t queryPlayerId();

}  // namespace hapticfeed
