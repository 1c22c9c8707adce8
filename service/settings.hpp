#pragma once
// The service's reading of Settings.ini. Only InputFilePath is used; other keys are kept and
// ignored.

#include <filesystem>
#include <map>
#include <string>

#include "contract/bridge_contract.hpp"

class Log;

using Settings = std::map<std::string, std::string>;

// Reads the settings at `path`: lines of name "=" value, trimmed; a line whose very first character
// is
// ";" and a blank line are skipped; InputFilePath gets a "/" appended. A line without "=" or an
// unreadable file ends the reading with one log line, keeping what was read before. Missing file:
// defaults.
Settings read_settings_file(Log& log,
                            const std::filesystem::path& path = contract::kSettingsFileName);

// The status file path: the InputFilePath value (already ending in "/") followed by "inputs.dat".
std::string input_file_path(const Settings& settings);
