/*
 * Keeps the handle between refreshes, so playerCharacter() makes no native call and answers the
 * same until refreshPlayerCharacter() runs again.
 */
#include "host/player_character.hpp"

#include "host/native_invoker.hpp"
#include "host/natives.hpp"

namespace hapticfeed {

namespace {
std::uint32_t handle = 0;
}

std::uint32_t playerCharacter() {
  return handle;
}

void refreshPlayerCharacter() {
  handle = nativeInt(natives::kPlayerCharacter);
}

std::uint32_t queryPlayerId() {
  return nativeInt(natives::kPlayerId);
}

}  // namespace hapticfeed
