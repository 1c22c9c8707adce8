#pragma once
// The game's natives the plug-in calls, each named by what it asks. The plug-in calls them, the
// simulated game answers them, and the tests look for them, all by these names.

#include <cstdint>

namespace hapticfeed::natives {

// Who the player is.
inline constexpr std::uint64_t kPlayerCharacter = 0x096275889B8E0EE0;
inline constexpr std::uint64_t kPlayerId = 0x217E9DC48139933D;

// Gates: the player has control; a menu or in-game app is open; the player is dead.
inline constexpr std::uint64_t kPlayerHasControl = 0x7964097FCE4C244B;
inline constexpr std::uint64_t kMenuOpen = 0xDB30BEC7A7A5CBD3;
inline constexpr std::uint64_t kPlayerDead = 0x2E9C3FCB6798F397;

// The weapon in hand, and the weapon of the vehicle or emplacement the character operates.
inline constexpr std::uint64_t kWeaponInHand = 0x3A87E44BB9A01D54;
inline constexpr std::uint64_t kOperatedWeapon = 0x1017582BCD3832DC;

// What the character does.
inline constexpr std::uint64_t kReloading = 0x24B100C68C645951;
inline constexpr std::uint64_t kGrappling = 0x0E99E3BF11BB6367;
inline constexpr std::uint64_t kGrappled = 0x3BDFCF25B58B0415;
inline constexpr std::uint64_t kInMelee = 0x4E209B2C1EAD5159;
inline constexpr std::uint64_t kShooting = 0x34616828CD07F1A1;

// The kind of a weapon.
inline constexpr std::uint64_t kIsThrowable = 0x30E7C16B12DA8211;
inline constexpr std::uint64_t kIsBow = 0xC4DEC3CA8C365A5D;
inline constexpr std::uint64_t kIsLasso = 0x6E4E1A82081EABED;
inline constexpr std::uint64_t kIsGun = 0x705BE297EEBDB95D;

// The lasso has a target; the player aims; the weapon is ready to shoot.
inline constexpr std::uint64_t kLassoHasTarget = 0xB65A4DAB460A19BD;
inline constexpr std::uint64_t kAiming = 0x936F967D4BE1CE9D;
inline constexpr std::uint64_t kWeaponReady = 0xB80CA294F2F26749;

// The held weapon's object, and its wear (0 new, 1 worn out).
inline constexpr std::uint64_t kWeaponObject = 0x3B390A939AF0B5FC;
inline constexpr std::uint64_t kWeaponWear = 0x0D78E1097F89E637;

// The entity the player targets, its model, and whether that model is a horse.
inline constexpr std::uint64_t kTargetedEntity = 0xAE663DDD99C8A670;
inline constexpr std::uint64_t kEntityModel = 0xDA76A9F39210D365;
inline constexpr std::uint64_t kModelIsHorse = 0x772A1969F649E902;

// Health, its maximum, and the health core overpowered.
inline constexpr std::uint64_t kHealth = 0x82368787EA73C0F7;
inline constexpr std::uint64_t kMaxHealth = 0x4700A416E8324EF3;
inline constexpr std::uint64_t kHealthOverpowered = 0x103C2F885ABEB00B;

// Riding a mount, the mount, stamina and its maximum.
inline constexpr std::uint64_t kRiding = 0x460BC76A0E10655E;
inline constexpr std::uint64_t kMount = 0xE7E11B8DCBED1058;
inline constexpr std::uint64_t kStamina = 0x775A1CA7893AA8B5;
inline constexpr std::uint64_t kMaxStamina = 0xCB42AFE2B613EE55;

// An on-screen notice: make a text value, then set, print and clear an objective line with it.
inline constexpr std::uint64_t kMakeText = 0xFA925AC00EB830B9;
inline constexpr std::uint64_t kSetObjective = 0xFA233F8FE190514C;
inline constexpr std::uint64_t kPrintObjective = 0xE9990552DEC71600;
inline constexpr std::uint64_t kClearObjective = 0xDFF0D417277B41F8;

}  // namespace hapticfeed::natives
