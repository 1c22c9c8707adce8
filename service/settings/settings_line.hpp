#pragma once
// padrelay's rule for one line of Settings.ini, a line as split_lines cuts the file: a line whose
// very first character is ";" and a blank line are skipped; any other sets the name before its
// first "=" to the value up to the next "=" (the rest is dropped), both trimmed. A line without
// "=" sets nothing, and padrelay reads no further.

#include <string>
#include <string_view>

struct SettingsLine {
  enum class Kind { Skipped, NoEquals, Setting };
  Kind kind = Kind::Skipped;
  std::string name;   // for a Setting
  std::string value;  // for a Setting
};

SettingsLine read_settings_line(std::string_view line);
