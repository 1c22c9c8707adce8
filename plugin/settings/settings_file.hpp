#pragma once
// The plug-in's reader of Settings.ini: lines of name "=" value, comments, section headings.

#include <string>
#include <vector>

#include "settings/settings_store.hpp"

namespace hapticfeed {

// Installs a copy of `defaults` as the store (in force whatever happens to the file), then applies
// the file line by line and logs the outcome. Raises nothing for anything about the file.
void loadSettingsFile(const std::string& path, const SettingsMap& defaults);

// Applies one line (without its line end) to the store: empty lines and lines starting with ";",
// "/", "[" or a backslash are skipped; a line of exactly two "=" pieces sets that name; any other
// is logged.
void parseSettingsLine(const std::string& line);

// Pieces between delimiters, in order. A leading or doubled delimiter makes an empty piece; a final
// one does not.
std::vector<std::string> splitText(const std::string& text, char delimiter);

}  // namespace hapticfeed
