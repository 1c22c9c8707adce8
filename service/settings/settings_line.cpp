/*
 * Sorts one settings line into skipped, unusable or set, trimming after the cut: " A = 1=2" sets A
 * to 1.
 */
#include "settings/settings_line.hpp"

#include "text/text.hpp"

SettingsLine read_settings_line(std::string_view line) {
  using Kind = SettingsLine::Kind;
  if (line.starts_with(';') || trim(line).empty()) return {Kind::Skipped, {}, {}};
  const auto pieces = split_at(line, '=');
  if (pieces.size() < 2) return {Kind::NoEquals, {}, {}};
  return {Kind::Setting, std::string(trim(pieces[0])), std::string(trim(pieces[1]))};
}
