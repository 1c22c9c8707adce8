#pragma once
// The settings store: the plug-in's settings as text by name, from five built-in defaults that
// "DualSense/Settings.ini" may replace or extend when the script starts, and again whenever the
// file changes while the game runs (settings_watch.hpp).

#include <map>
#include <string>

namespace hapticfeed {

// Names compare byte for byte; nothing is trimmed or folded.
using SettingsMap = std::map<std::string, std::string>;

// "DualSense/Settings.ini", under the game's working folder.
std::string settingsPath();

// StaminaIndication, HealthIndication, WeaponDegregationStiffness, LeftTriggerMode "1";
// InputFilePath "./DualSense".
SettingsMap defaultSettings();

// Queries the player character, then creates the store from the defaults and applies the settings
// file. Each start of the script replaces the store of the start before.
void initSettings();

// Makes `settings` the store, replacing any earlier one.
void installSettings(SettingsMap settings);
// The store, or nullptr before the first installSettings.
SettingsMap* settingsStore();

// The value, or empty text for an absent name (the lookup adds nothing).
std::string getSetting(const std::string& name);

// Reads the value like std::stoi: leading white space, one optional sign, the longest run of
// decimal digits, the rest ignored. Empty or absent: false. 0 and -1: false; any other number:
// true. Throws std::invalid_argument("invalid stoi argument") when no digit starts the text and
// std::out_of_range("stoi argument out of range") outside the signed 32-bit range.
bool isSettingEnabled(const std::string& name);

}  // namespace hapticfeed
