#pragma once
// padrelay and the plug-in read Settings.ini each in its own way, and neither may change: padrelay
// stops at the first line without "=", ends lines at a lone CR too, and trims blanks; the plug-in
// skips lines that start with ";", "/", "[" or a backslash, rejects other lines that are not
// exactly name "=" value and reads on, ends lines only at LF, and takes names and values exactly as
// they stand. When the two part, they can look for inputs.dat in different places and the pad never
// moves: these messages tell the player where and why.

#include <string>
#include <string_view>
#include <vector>

// One plain message for each line, up to where padrelay stops reading, that padrelay stops at or
// reads otherwise than the plug-in does; none when both read the text alike.
std::vector<std::string> differences_from_plugin(std::string_view text);

// A line as the messages quote it: at most `limit` characters, then "...".
std::string quote_line(std::string_view line, std::size_t limit = 80);
