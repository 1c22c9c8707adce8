#pragma once
// What hapticfeed and padrelay agree on, and nothing else: the names of the files they meet
// through, the status file's keys in the order the plug-in writes them, the activity mode texts,
// the keys of the relay's state file, and the names of the settings players write. Both programs,
// the simulated game and the tests take these names from here alone.

#include <array>
#include <string_view>

namespace contract {

// The status file, written by the plug-in in its InputFilePath folder and followed by the relay.
inline constexpr char kStatusFileName[] = "inputs.dat";
// The settings file each program reads (the plug-in under DualSense/, the relay in its folder).
inline constexpr char kSettingsFileName[] = "Settings.ini";

// Names of the settings in Settings.ini ("Name=value" lines). Both programs read InputFilePath (the
// status file's folder); the plug-in the switches and LeftTriggerMode, padrelay the strengths. A
// player's file holds these spellings as they are ("Degregation" included).
namespace setting {
inline constexpr char kInputFilePath[] = "InputFilePath";
inline constexpr char kLeftTriggerMode[] = "LeftTriggerMode";
inline constexpr char kStaminaIndication[] = "StaminaIndication";
inline constexpr char kHealthIndication[] = "HealthIndication";
inline constexpr char kWeaponDegregationStiffness[] = "WeaponDegregationStiffness";
inline constexpr char kLinkNotices[] = "LinkNotices";
inline constexpr char kStartRelay[] = "StartRelay";
inline constexpr char kTriggerStrength[] = "TriggerStrength";
inline constexpr char kLeftTriggerStrength[] = "LeftTriggerStrength";
inline constexpr char kRightTriggerStrength[] = "RightTriggerStrength";
}  // namespace setting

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

// The relay's state, written by padrelay beside the status file for the plug-in to read: lines of
// "KEY=value". Written whole (a temporary name renamed over it) when it changes; besides, at most
// once a heartbeat and on a wake the relay has anyway, its modification time is moved to now.
// Removed when the relay ends cleanly.
inline constexpr char kRelayStateFileName[] = "padrelay.state";
// A running relay rewrites its state about this often (its once-a-second safety pass)...
inline constexpr int kRelayStateHeartbeatMs = 1000;
// ...so a state file that has not changed for this long was left by a relay that is gone.
inline constexpr int kRelayStateStaleMs = 5000;

namespace relay_key {
inline constexpr char kVersion[] = "VERSION";  // padrelay's version
inline constexpr char kPad[] = "PAD";          // "1" while the relay has a pad, else "0"
inline constexpr char kLink[] = "LINK";        // one of the relay_link:: texts
// The other programs found holding the pad, as the system names them ("steam"), separated by
// commas; the line is left out when there are none.
inline constexpr char kHolders[] = "HOLDERS";
// The pad's battery in percent (0 to 100) and how it charges (one of the relay_charge:: texts);
// both lines are left out while the relay has not heard it from the pad.
inline constexpr char kBattery[] = "BATTERY";
inline constexpr char kCharge[] = "CHARGE";
// "1" once the relay has stopped answering another program that keeps changing the triggers; the
// line is left out otherwise.
inline constexpr char kTriggersContested[] = "TRIGGERS_CONTESTED";
}  // namespace relay_key

// Values of CHARGE. NOT_CHARGING: on the cable, but the pad does not charge (a voltage or
// temperature out of range, or an error it reports).
namespace relay_charge {
inline constexpr char kDischarging[] = "DISCHARGING";
inline constexpr char kCharging[] = "CHARGING";
inline constexpr char kFull[] = "FULL";
inline constexpr char kNotCharging[] = "NOT_CHARGING";
}  // namespace relay_charge

// Values of LINK: how the pad is reached; NONE when the relay has found none since it started,
// RECONNECTING when the pad it had went away.
namespace relay_link {
inline constexpr char kUsb[] = "USB";
inline constexpr char kBluetooth[] = "BLUETOOTH";
inline constexpr char kNone[] = "NONE";
inline constexpr char kReconnecting[] = "RECONNECTING";
}  // namespace relay_link

}  // namespace contract
