// The plug-in's reading of Settings.ini: the whole file through loadSettingsFile, then every switch
// it stored through isSettingEnabled, which must read a value exactly as std::stoi does; splitText
// must lose nothing but one final delimiter.

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_file.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_store.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

// What isSettingEnabled must give for `value`: the std::stoi reading, 0 and -1 off.
enum class Expected { On, Off, InvalidArgument, OutOfRange };

Expected stoi_reading(const std::string& value) {
  if (value.empty()) return Expected::Off;
  try {
    const int number = std::stoi(value);
    return number != 0 && number != -1 ? Expected::On : Expected::Off;
  } catch (const std::invalid_argument&) {
    return Expected::InvalidArgument;
  } catch (const std::out_of_range&) {
    return Expected::OutOfRange;
  }
}

Expected enabled_reading(const std::string& name) {
  try {
    return hapticfeed::isSettingEnabled(name) ? Expected::On : Expected::Off;
  } catch (const std::invalid_argument&) {
    return Expected::InvalidArgument;
  } catch (const std::out_of_range&) {
    return Expected::OutOfRange;
  }
}

void check_split(const std::string& text, char delimiter) {
  const std::vector<std::string> pieces = hapticfeed::splitText(text, delimiter);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined.push_back(delimiter);
    joined += pieces[i];
  }
  expect(joined == text ||
         (text.ends_with(delimiter) && joined == text.substr(0, text.size() - 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile file("hapticfeed-fuzz-settings");
  file.write(data, size);
  hapticfeed::loadSettingsFile(file.path().string(), hapticfeed::defaultSettings());

  const hapticfeed::SettingsMap* store = hapticfeed::settingsStore();
  expect(store != nullptr);
  for (const auto& [name, value] : *store) {
    expect(enabled_reading(name) == stoi_reading(value));
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  check_split(text, '=');
  check_split(text, '\n');
  return 0;
}
