#pragma once
// The service's reading of Settings.ini. InputFilePath and the three strengths (TriggerStrength,
// LeftTriggerStrength, RightTriggerStrength) are used; other keys are kept and ignored.

#include <filesystem>
#include <map>
#include <string>

#include "contract/bridge_contract.hpp"
#include "effects/triggers.hpp"
#include "platform/files.hpp"

class Log;

using Settings = std::map<std::string, std::string>;

// Reads the settings at `path`: lines of name "=" value, trimmed; a line whose very first character
// is ";" and a blank line are skipped; InputFilePath gets a "/" appended. A line without "=" or an
// unreadable file ends the reading with one log line, keeping what was read before. Missing file:
// defaults. `text`, when given, gets the bytes read (left as it is when none were).
Settings read_settings_file(Log& log,
                            const std::filesystem::path& path = contract::kSettingsFileName,
                            std::string* text = nullptr);

// The settings in `text`, the bytes of a settings file, with read_settings_file's log lines about
// them: the lines it cannot read and where the plug-in reads them differently.
Settings read_settings_text(Log& log, const std::string& text);

// The bytes of the settings file at `path`; a file too large to be one is refused.
FileRead read_settings_bytes(const std::filesystem::path& path);

// The settings as read_settings_file reads them, without a word in the log: where the relay's
// first steps need a setting before the settings are read for good.
Settings peek_settings_file(const std::filesystem::path& path = contract::kSettingsFileName);

// The status file path: the InputFilePath value (already ending in "/") followed by "inputs.dat".
std::string input_file_path(const Settings& settings);

// Each trigger's strength: a whole percentage from 0 to 200 that scales the byte each effect reads
// as a strength. TriggerStrength sets both (100 when absent); LeftTriggerStrength and
// RightTriggerStrength override it for one trigger. Any other value is logged once and ignored.
TriggerStrengths trigger_strengths(Log& log, const Settings& settings);

// `path` made absolute against the working folder as it is now, so that the relay still finds the
// status file when its working folder is deleted and made again; `path` as it is when the working
// folder is already gone.
std::string absolute_input_file_path(const std::string& path);
