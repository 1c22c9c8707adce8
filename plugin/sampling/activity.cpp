/*
 * Asks the game through natives what the player is doing and writes the answer into a status
 * record as a mode and a stiffness. Each question is asked only when the ones before it did not
 * decide, so moving a test changes which mode wins when two hold at once. Only a held gun that
 * passes all earlier tests can get a stiffness other than 0; the other paths leave through
 * storeWithoutStiffness.
 */
#include "sampling/activity.hpp"

#include <cmath>
#include <cstdint>

#include "contract/bridge_contract.hpp"
#include "host/native_invoker.hpp"
#include "host/natives.hpp"
#include "host/player_character.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

// All 32 bits compared: the same patterns whether held signed or unsigned.
constexpr std::uint32_t kFishingRod = 0xABA87754;
constexpr std::uint32_t kCannon = 0x5FE99C93;
constexpr std::uint32_t kRevolvingCannon = 0x92F80FB7;
constexpr std::uint32_t kMaximGun = 0xB8DA7676;
constexpr std::uint32_t kGatlingGun = 0xDA8580ED;

const char* const kStiffnessSetting = contract::setting::kWeaponDegregationStiffness;

// Everything but the hand-gun path: the mode, the setting read for its failure alone, no stiffness.
void storeWithoutStiffness(StatusRecord& record, ActivityMode activity) {
  record.mode = activity;
  // When this throws, the record keeps its new mode and its former stiffness.
  isSettingEnabled(kStiffnessSetting);
  record.stiffness = 0.0F;
}

ActivityMode gunMode(std::uint32_t character) {
  const std::uint32_t player = queryPlayerId();
  // Aiming is asked of the player id, readiness of the character. Without aiming the mode is
  // kGunManual whether or not the weapon is ready; kGunCock needs aiming with a weapon that is not
  // ready.
  if (!nativeFlag(natives::kAiming, player)) return mode::kGunManual;
  return nativeFlag(natives::kWeaponReady, character) ? mode::kGunManual : mode::kGunCock;
}

ActivityMode operatedWeaponMode(std::uint32_t character, std::uint32_t operated) {
  if (operated == kCannon || operated == kRevolvingCannon) return mode::kCannon;
  if (operated == kMaximGun || operated == kGatlingGun) {
    return nativeFlag(natives::kShooting, character) ? mode::kGunAutomatic
                                                     : mode::kGunAutomaticPrepare;
  }
  return mode::kOff;
}

}  // namespace

void classifyActivity(StatusRecord& record) {
  const std::uint32_t player = queryPlayerId();
  if (!nativeFlag(natives::kPlayerHasControl, player) || nativeFlag(natives::kMenuOpen)) {
    storeWithoutStiffness(record, mode::kOff);
    return;
  }
  const std::uint32_t character = playerCharacter();
  // Both results start at 0, which equals none of the weapon constants above, so an answer the
  // native does not write matches none of them.
  std::uint32_t held = 0;
  invokeNative(natives::kWeaponInHand, character, &held, 0, 0, 0);
  std::uint32_t operated = 0;
  invokeNative(natives::kOperatedWeapon, character, &operated);

  if (nativeFlag(natives::kReloading, character))
    return storeWithoutStiffness(record, mode::kReload);
  if (nativeFlag(natives::kGrappling, character) || nativeFlag(natives::kGrappled, character)) {
    return storeWithoutStiffness(record, mode::kGrapple);
  }
  if (nativeFlag(natives::kInMelee, character)) return storeWithoutStiffness(record, mode::kMelee);
  if (held == kFishingRod) return storeWithoutStiffness(record, mode::kFishingRod);
  if (nativeFlag(natives::kIsThrowable, held) || nativeFlag(natives::kIsBow, held)) {
    return storeWithoutStiffness(record, mode::kThrowable);
  }
  // A lasso without a target shares the mode of bows and throwables.
  if (nativeFlag(natives::kIsLasso, held)) {
    return storeWithoutStiffness(record, nativeFlag(natives::kLassoHasTarget, character)
                                             ? mode::kLassoAttached
                                             : mode::kThrowable);
  }
  // The operated weapon counts only when no gun is in hand.
  if (!nativeFlag(natives::kIsGun, held))
    return storeWithoutStiffness(record, operatedWeaponMode(character, operated));

  const ActivityMode gun = gunMode(character);
  // Wear belongs to the weapon's object, not to the character, hence the two steps. Both come
  // before the mode is stored, so a native that throws here leaves the record untouched.
  const std::uint32_t weaponObject = nativeInt(natives::kWeaponObject, character, 0);
  const float wear = nativeFloat(natives::kWeaponWear, weaponObject);
  record.mode = gun;
  const bool followWear = isSettingEnabled(kStiffnessSetting);
  // The game's wear is stored as given, but a value that is not a finite number never reaches the
  // file.
  record.stiffness = followWear && std::isfinite(wear) ? wear : 0.0F;
}

}  // namespace hapticfeed
