// The same Settings.ini bytes through the plug-in's reader and through padrelay's account of how
// the plug-in reads them (differences_from_plugin), which is what padrelay tells the player when
// the two programs part. The account must hold:
// - when it names no line, the plug-in ends with the very settings padrelay ends with (padrelay's
//   InputFilePath carries the "/" it appends; its empty default is no setting of the file's);
// - each line as the plug-in cuts it, given to the account alone, is described as the plug-in
//   really takes it: the name and value it sets, or that it skips or rejects the line;
// - padrelay stops reading exactly when and where (the line number) the account says it stops.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/log.hpp"
#include "contract/bridge_contract.hpp"
#include "scratch_file.hpp"
#include "settings/settings.hpp"
#include "settings/settings_diagnosis.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_store.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

// The lines as the plug-in's loader cuts them: at LF, without the CR of a CR LF pair.
std::vector<std::string> plugin_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (end != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// What the plug-in really does with one line, in the account's words.
std::string plugin_outcome(const std::string& line) {
  hapticfeed::installSettings({});
  const bool accepted = hapticfeed::parseSettingsLine(line);
  const hapticfeed::SettingsMap& store = *hapticfeed::settingsStore();
  if (!accepted) {
    expect(store.empty());
    return "rejects it";
  }
  if (store.empty()) return "skips it";
  expect(store.size() == 1);
  return "sets \"" + store.begin()->first + "\" to \"" + store.begin()->second + "\"";
}

void check_line_account(const std::string& line) {
  const std::string outcome = plugin_outcome(line);
  for (const std::string& message : differences_from_plugin(line)) {
    const bool told =
        message.find("the plug-in " + outcome) != std::string::npos ||
        message.find("the plug-in reads it on as one line and " + outcome) != std::string::npos ||
        message.find("the plug-in reads it as part of a longer line") != std::string::npos;
    expect(told);
  }
}

// padrelay's settings less its empty default, InputFilePath without the "/" padrelay appends.
hapticfeed::SettingsMap as_plugin_holds(Settings settings) {
  const auto path = settings.find(contract::setting::kInputFilePath);
  if (path->second.empty()) {
    settings.erase(path);
  } else {
    expect(path->second.ends_with('/'));
    path->second.pop_back();
  }
  return {settings.begin(), settings.end()};
}

// The whole number at `at` in `text`.
std::size_t number_at(std::string_view text, std::size_t at) {
  std::size_t number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    number = number * 10 + static_cast<std::size_t>(text[at++] - '0');
  }
  return number;
}

// The line padrelay's reader stopped at ("failed to read settings file. line N has no ..." at the
// start of a console line: the account's own messages, logged after it, quote file lines), or 0
// when it read to the end.
std::size_t relay_stop_line(const std::string& console) {
  const std::string stop = "failed to read settings file. line ";
  std::size_t at = console.starts_with(stop) ? 0 : console.find("\n" + stop);
  if (at == std::string::npos) return 0;
  if (at != 0) ++at;
  return number_at(console, at + stop.size());
}

// The line at which the account says padrelay stops, or 0: only a stop message ends so, and it is
// the last one.
std::size_t account_stop_line(const std::vector<std::string>& messages) {
  if (messages.empty() || !messages.back().ends_with(" and reads the lines after it") ||
      messages.back().find("\" has no \"=\": padrelay stops reading the settings there") ==
          std::string::npos) {
    return 0;
  }
  constexpr std::string_view kLabel = "settings file line ";
  expect(messages.back().starts_with(kLabel));
  return number_at(messages.back(), kLabel.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both readers refuse a larger file whole; that rule is no matter of reading lines.
  if (size > hapticfeed::kMaxSettingsBytes) return 0;
  static const ScratchFile file("hapticfeed-fuzz-agreement");
  static std::ostringstream console;
  static Log log("/dev/null", console);
  file.write(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);

  hapticfeed::loadSettingsFile(file.path().string(), {});
  const hapticfeed::SettingsMap plugin = *hapticfeed::settingsStore();
  console.str({});
  const SettingsReading reading = read_settings_file(file.path());
  for (const std::string& line : reading.log) log.log(line);
  const Settings& relay = reading.settings.values;
  const std::vector<std::string> messages = differences_from_plugin(text);

  if (messages.empty()) expect(as_plugin_holds(relay) == plugin);
  expect(relay_stop_line(console.str()) == account_stop_line(messages));
  for (const std::string& line : plugin_lines(text)) check_line_account(line);
  return 0;
}
