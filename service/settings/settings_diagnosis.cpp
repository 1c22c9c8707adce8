/*
 * Replays a settings text by the rules of both readers side by side and words a message where the
 * outcomes part. The outer loop walks the text in the plug-in's lines, ended by LF; each is judged
 * once as the plug-in would, then cut again by split_lines, and read_settings_line reads the
 * pieces. Messages carry padrelay's line numbers, so a running count moves on by the pieces each
 * plug-in line holds. The walk ends early at the first piece where padrelay stops.
 */
#include "settings/settings_diagnosis.hpp"

#include <algorithm>

#include "settings/settings_line.hpp"
#include "text/text.hpp"

namespace {

struct PluginReading {
  enum class Kind { Ignored, Comment, Rejected, Setting } kind;
  std::string name;
  std::string value;
};

// The plug-in's cut at "=": a delimiter at the very end adds no empty piece after it.
std::vector<std::string_view> plugin_pieces(std::string_view line) {
  std::vector<std::string_view> pieces = split_at(line, '=');
  // "A=" leaves one piece and is rejected later, while "A=1=" leaves two and still sets A to 1.
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

PluginReading plugin_reading(std::string_view line) {
  using Kind = PluginReading::Kind;
  if (line.empty()) return {Kind::Ignored, {}, {}};
  // Only the first character decides, so " ;A=1" is no comment here but sets " ;A" to "1"; the
  // empty line has to go first, since front() needs a character.
  if (std::string_view(";/[\\").find(line.front()) != std::string_view::npos) {
    return {Kind::Comment, {}, {}};
  }
  const auto pieces = plugin_pieces(line);
  if (pieces.size() != 2) return {Kind::Rejected, {}, {}};
  return {Kind::Setting, std::string(pieces[0]), std::string(pieces[1])};
}

std::string what_plugin_does(const PluginReading& plugin) {
  switch (plugin.kind) {
    case PluginReading::Kind::Ignored:
      return "skips it";
    case PluginReading::Kind::Comment:
      return "skips it as a comment or section heading";
    case PluginReading::Kind::Rejected:
      return "rejects it (it is not exactly one name \"=\" value) and keeps the setting as it was";
    case PluginReading::Kind::Setting:
      return "sets \"" + plugin.name + "\" to \"" + plugin.value + "\"";
  }
  return {};
}

std::string line_label(std::size_t number, std::string_view line) {
  return "settings file line " + std::to_string(number) + " \"" + quote_line(line) + "\"";
}

}  // namespace

std::string quote_line(std::string_view line, std::size_t limit) {
  if (line.size() <= limit) return std::string(line);
  return std::string(line.substr(0, limit)) + "...";
}

std::vector<std::string> differences_from_plugin(std::string_view text) {
  std::vector<std::string> messages;
  std::size_t relay_line = 0;  // padrelay's line number, as its own messages count
  std::size_t start = 0;
  while (start < text.size()) {
    // The plug-in's line: up to LF, without the CR of a CR LF pair.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    // padrelay's lines in the plug-in's, counted with the line's end: "A=1\r\r\n" is two.
    const std::size_t relay_count = split_lines(text.substr(start, end + 1 - start)).size();
    start = end + 1;
    // Without an LF after it, a CR at the very end of the text stays in the line, and the test for
    // a cut finds it.
    if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);
    const PluginReading plugin = plugin_reading(line);

    const std::vector<std::string> relay_lines = split_lines(line);
    const std::size_t first = relay_line + 1;
    // After "A=1\rB=2\n" this stands at 2, so the next line is reported as 3.
    relay_line += relay_count;
    // padrelay sees this line cut where the plug-in does not: one message for all its pieces.
    const bool cut = relay_lines.size() > 1 || (!line.empty() && line.back() == '\r');
    if (cut) {
      messages.push_back(line_label(first, line) +
                         " holds a carriage return without a line feed: padrelay ends the line "
                         "there, while the plug-in reads it on as one line and " +
                         what_plugin_does(plugin));
    }

    for (std::size_t index = 0; index < relay_lines.size(); ++index) {
      const std::string& own = relay_lines[index];
      const SettingsLine relay = read_settings_line(own);
      if (relay.kind == SettingsLine::Kind::Skipped) continue;
      if (relay.kind == SettingsLine::Kind::NoEquals) {
        messages.push_back(
            line_label(first + index, own) +
            " has no \"=\": padrelay stops reading the settings there, while the plug-in " +
            (cut ? std::string("reads it as part of a longer line") : what_plugin_does(plugin)) +
            " and reads the lines after it");
        return messages;
      }
      // The stop test above comes before this one so that a cut line still reports where padrelay
      // ends its reading.
      if (cut) continue;
      // The comparison is exact: "A = 1" differs, because the plug-in keeps the name "A " and the
      // value " 1".
      if (plugin.kind == PluginReading::Kind::Setting && plugin.name == relay.name &&
          plugin.value == relay.value) {
        continue;
      }
      messages.push_back(line_label(first, own) + ": padrelay sets \"" + relay.name + "\" to \"" +
                         relay.value + "\", while the plug-in " + what_plugin_does(plugin));
    }
  }
  return messages;
}
