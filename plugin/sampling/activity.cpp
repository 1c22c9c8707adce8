#include "sampling/activity.hpp"

#include <cmath>
#include <cstdint>

#include "core/player_character.hpp"
#include "core/status_record.hpp"
#include "host/native_invoker.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

constexpr std::uint64_t kPlayerGate = 0x7964097FCE4C244B;
constexpr std::uint64_t kGlobalGate = 0xDB30BEC7A7A5CBD3;
constexpr std::uint64_t kHeldWeapon = 0x3A87E44BB9A01D54;
constexpr std::uint64_t kOperatedWeapon = 0x1017582BCD3832DC;
constexpr std::uint64_t kReloadTest = 0x24B100C68C645951;
constexpr std::uint64_t kGrappleTest = 0x0E99E3BF11BB6367;
constexpr std::uint64_t kGrappledTest = 0x3BDFCF25B58B0415;
constexpr std::uint64_t kMeleeTest = 0x4E209B2C1EAD5159;
constexpr std::uint64_t kThrowableClass = 0x30E7C16B12DA8211;
constexpr std::uint64_t kBowClass = 0xC4DEC3CA8C365A5D;
constexpr std::uint64_t kLassoClass = 0x6E4E1A82081EABED;
constexpr std::uint64_t kLassoAttached = 0xB65A4DAB460A19BD;
constexpr std::uint64_t kGunClass = 0x705BE297EEBDB95D;
constexpr std::uint64_t kFirstCockTest = 0x936F967D4BE1CE9D;
constexpr std::uint64_t kSecondCockTest = 0xB80CA294F2F26749;
constexpr std::uint64_t kWeaponObject = 0x3B390A939AF0B5FC;
constexpr std::uint64_t kWeaponDegradation = 0x0D78E1097F89E637;
constexpr std::uint64_t kAutomaticFire = 0x34616828CD07F1A1;

// All 32 bits compared: the same patterns whether held signed or unsigned.
constexpr std::uint32_t kFishingRod = 0xABA87754;
constexpr std::uint32_t kCannon = 0x5FE99C93;
constexpr std::uint32_t kRevolvingCannon = 0x92F80FB7;
constexpr std::uint32_t kMaximGun = 0xB8DA7676;
constexpr std::uint32_t kGatlingGun = 0xDA8580ED;

const char kStiffnessSetting[] = "WeaponDegregationStiffness";

// Everything but the hand-gun path: the mode, the setting read for its failure alone, no stiffness.
void storeWithoutStiffness(ActivityMode activity) {
  StatusRecord& record = statusRecord();
  record.mode = activity;
  isSettingEnabled(kStiffnessSetting);
  record.stiffness = 0.0F;
}

ActivityMode gunMode(std::uint32_t character) {
  const std::uint32_t player = queryPlayerId();
  if (!nativeFlag(kFirstCockTest, player)) return mode::kGunManual;
  return nativeFlag(kSecondCockTest, character) ? mode::kGunManual : mode::kGunCock;
}

ActivityMode operatedWeaponMode(std::uint32_t character, std::uint32_t operated) {
  if (operated == kCannon || operated == kRevolvingCannon) return mode::kCannon;
  if (operated == kMaximGun || operated == kGatlingGun) {
    return nativeFlag(kAutomaticFire, character) ? mode::kGunAutomatic : mode::kGunAutomaticPrepare;
  }
  return mode::kOff;
}

}  // namespace

void classifyActivity() {
  const std::uint32_t player = queryPlayerId();
  if (!nativeFlag(kPlayerGate, player) || nativeFlag(kGlobalGate)) {
    storeWithoutStiffness(mode::kOff);
    return;
  }
  const std::uint32_t character = playerCharacter();
  std::uint32_t held = 0;
  invokeNative(kHeldWeapon, character, &held, 0, 0, 0);
  std::uint32_t operated = 0;
  invokeNative(kOperatedWeapon, character, &operated);

  if (nativeFlag(kReloadTest, character)) return storeWithoutStiffness(mode::kReload);
  if (nativeFlag(kGrappleTest, character) || nativeFlag(kGrappledTest, character)) {
    return storeWithoutStiffness(mode::kGrapple);
  }
  if (nativeFlag(kMeleeTest, character)) return storeWithoutStiffness(mode::kMelee);
  if (held == kFishingRod) return storeWithoutStiffness(mode::kFishingRod);
  if (nativeFlag(kThrowableClass, held) || nativeFlag(kBowClass, held)) {
    return storeWithoutStiffness(mode::kThrowable);
  }
  if (nativeFlag(kLassoClass, held)) {
    return storeWithoutStiffness(nativeFlag(kLassoAttached, character) ? mode::kLassoAttached
                                                                       : mode::kThrowable);
  }
  if (!nativeFlag(kGunClass, held))
    return storeWithoutStiffness(operatedWeaponMode(character, operated));

  const ActivityMode gun = gunMode(character);
  const std::uint32_t weaponObject = nativeInt(kWeaponObject, character, 0);
  const float wear = nativeFloat(kWeaponDegradation, weaponObject);
  StatusRecord& record = statusRecord();
  record.mode = gun;
  const bool followWear = isSettingEnabled(kStiffnessSetting);
  // The game's wear is stored as given, but a value that is not a finite number never reaches the
  // file.
  record.stiffness = followWear && std::isfinite(wear) ? wear : 0.0F;
}

}  // namespace hapticfeed
