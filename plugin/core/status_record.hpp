#pragma once
// What the samplers measure in a pass and the status file carries: one record for the plug-in's
// life, never reset.

namespace hapticfeed {

// The twelve activity mode texts. The record points at one of them, so no text is built in a pass.
using ActivityMode = const char*;
namespace mode {
inline constexpr char kOff[] = "OFF";
inline constexpr char kReload[] = "RELOAD";
inline constexpr char kGrapple[] = "GRAPPLE";
inline constexpr char kMelee[] = "MELEE";
inline constexpr char kFishingRod[] = "FISHING_ROD";
inline constexpr char kThrowable[] = "THROWABLE";
inline constexpr char kLassoAttached[] = "LASSO_ATTACHED";
inline constexpr char kGunManual[] = "GUN_MANUAL";
inline constexpr char kGunCock[] = "GUN_COCK";
inline constexpr char kCannon[] = "CANNON";
inline constexpr char kGunAutomatic[] = "GUN_AUTOMATIC";
inline constexpr char kGunAutomaticPrepare[] = "GUN_AUTOMATIC_PREPARE";
}  // namespace mode

// The samplers store only finite numbers here.
struct StatusRecord {
  ActivityMode mode = mode::kOff;
  float stiffness = 0.0F;  // weapon wear of a hand gun, 0 otherwise
  float pulseRate = 0.0F;  // 1 - stamina / maximum stamina
  float health = 0.0F;     // health / maximum health
  bool healthOverpowered = false;
};

StatusRecord& statusRecord();

}  // namespace hapticfeed
