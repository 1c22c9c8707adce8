#pragma once
// The plug-in's reader of Settings.ini: lines of name "=" value, comments, section headings.

#include <cstddef>
#include <string>
#include <vector>

#include "settings/settings_store.hpp"

namespace hapticfeed {

// A settings file is a few hand-written lines; anything larger is not one.
inline constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// Installs a copy of `defaults` as the store (in force whatever happens to the file), then applies
// the file line by line and logs the outcome: the first few distinct lines that cannot be parsed
// one by one, then how many more there were. A file larger than kMaxSettingsBytes is not applied.
// Raises nothing for anything about the file.
void loadSettingsFile(const std::string& path, const SettingsMap& defaults);

// Loads the file again while the game runs, logged as loadSettingsFile logs it: a copy of
// `defaults` with the file applied becomes the store. A file that cannot be opened or is too large
// keeps the store in force (false).
bool reloadSettingsFile(const std::string& path, const SettingsMap& defaults);

// Applies one line (without its line end) to the store: empty lines and lines starting with ";",
// "/", "[" or a backslash are skipped; a line of exactly two "=" pieces sets that name. False for
// any other line, which changes nothing.
bool parseSettingsLine(const std::string& line);

// Pieces between delimiters, in order. A leading or doubled delimiter makes an empty piece; a final
// one does not.
std::vector<std::string> splitText(const std::string& text, char delimiter);

}  // namespace hapticfeed
