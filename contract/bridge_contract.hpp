#pragma once
// What hapticfeed and padrelay agree on, and nothing else: the names of the two files they meet
// through, the status file's keys in the order the plug-in writes them, and the activity mode
// texts. Both programs, the simulated game and the tests take these names from here alone.

#include <array>
#include <string_view>

namespace contract {

// The status file, written by the plug-in in its InputFilePath folder and followed by the relay.
inline constexpr char kStatusFileName[] = "inputs.dat";
// The settings file each program reads (the plug-in under DualSense/, the relay in its folder).
inline constexpr char kSettingsFileName[] = "Settings.ini";

// Keys of the status file's "KEY=value" lines.
namespace key {
inline constexpr char kMode[] = "MODE";
inline constexpr char kStiffness[] = "STIFFNESS";
inline constexpr char kPulseRate[] = "PULSE_RATE";
inline constexpr char kHealth[] = "HEALTH";
inline constexpr char kHealthOverpowered[] = "HEALTH_OVERPOWERED";
inline constexpr char kLeftTriggerMode[] = "LEFT_TRIGGER_MODE";
}  // namespace key

// The keys in the order of the file's lines.
inline constexpr std::array<std::string_view, 6> kStatusKeys = {
    key::kMode,   key::kStiffness,         key::kPulseRate,
    key::kHealth, key::kHealthOverpowered, key::kLeftTriggerMode};

// The twelve values of MODE.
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

inline constexpr std::array<std::string_view, 12> kModes = {
    mode::kOff,        mode::kReload,    mode::kGrapple,       mode::kMelee,
    mode::kFishingRod, mode::kThrowable, mode::kLassoAttached, mode::kGunManual,
    mode::kGunCock,    mode::kCannon,    mode::kGunAutomatic,  mode::kGunAutomaticPrepare};

}  // namespace contract
