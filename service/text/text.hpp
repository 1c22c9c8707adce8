#pragma once
// Text helpers shared by the settings reader and the status reader.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Splits `text` into lines: a line ends at LF, CR LF or CR, and a last line without an end counts.
// An empty text has no lines; "\n" has one empty line.
std::vector<std::string> split_lines(std::string_view text);

// Strips ASCII white space (blank, tab, LF, CR, form feed, vertical tab) from both ends.
std::string_view trim(std::string_view text);

// Splits `text` at every `separator`; n separators give n + 1 pieces.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// Reads an already trimmed decimal number: optional sign, digits with an optional fraction,
// optional exponent. Anything else ("nan", "inf", hex, blanks, garbage) and anything that does not
// fit a finite double is no number.
std::optional<double> read_number(std::string_view text);

// `text` as it may go into the log: valid UTF-8 stays as it is; control characters (C0, DEL, C1)
// and bytes that are not part of valid UTF-8 become \xNN, so that input from a file can neither
// break a log line nor put binary bytes into the log.
std::string escape_for_log(std::string_view text);
