/*
 * Holds one handle in a file-wide variable that each refresh overwrites; reading it back invokes
 * no native.
 */
#include "core/player_character.hpp"

#include "host/native_invoker.hpp"

namespace hapticfeed {

namespace {
std::uint32_t handle = 0;
}

std::uint32_t playerCharacter() {
  return handle;
}

void refreshPlayerCharacter() {
  handle = nativeInt(kPlayerCharacterNative);
}

std::uint32_t queryPlayerId() {
  return nativeInt(kPlayerIdNative);
}

}  // namespace hapticfeed
