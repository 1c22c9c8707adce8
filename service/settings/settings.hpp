#pragma once
// The service's reading of Settings.ini. InputFilePath and the three strengths (TriggerStrength,
// LeftTriggerStrength, RightTriggerStrength) are used; other keys are kept and ignored.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "effects/triggers.hpp"
#include "platform/files.hpp"

using Settings = std::map<std::string, std::string>;

// What padrelay takes from Settings.ini.
struct RelaySettings {
  // Every setting read, by name; InputFilePath is there, empty, when no line sets it.
  Settings values;
  // The status file as the settings name it: the InputFilePath value (already ending in "/")
  // followed by "inputs.dat".
  std::string input_file_path;
  // input_file_path made absolute against the working folder as it was when the settings were
  // read, so that the relay still finds the status file when its working folder is deleted and
  // made again; input_file_path as it is when the working folder was already gone.
  std::string status_file;
  TriggerStrengths strengths;
};

// One reading of Settings.ini: the settings, the bytes they were read from (empty for the
// defaults), and what padrelay logs about them, line by line in order.
struct SettingsReading {
  RelaySettings settings;
  std::string text;
  std::vector<std::string> log;
};

// The settings in `text`, the bytes of a settings file: lines of name "=" value as
// read_settings_line() reads each; InputFilePath gets a "/" appended. A line without "=" ends the
// reading, keeping what was read before. The log says so, and tells of a byte-order mark, of where
// the plug-in reads the lines otherwise (a few, then counted), and of strengths that are none. An
// empty text gives the defaults and says nothing.
SettingsReading read_settings(std::string text);

// The settings file at `path`: "settings file found." and read_settings() of its bytes; the
// defaults, and why, when there is no file or it cannot be read.
SettingsReading read_settings_file(const std::filesystem::path& path);

// The bytes of the settings file at `path`; a file too large to be one is refused.
FileRead read_settings_bytes(const std::filesystem::path& path);

// Each trigger's strength: a whole percentage from 0 to 200 that scales the byte each effect reads
// as a strength. TriggerStrength sets both (100 when absent); LeftTriggerStrength and
// RightTriggerStrength override it for one trigger. Any other value gets one line in `log` and is
// ignored.
TriggerStrengths trigger_strengths(const Settings& settings, std::vector<std::string>& log);
