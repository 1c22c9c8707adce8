// The Settings.ini shipped in the player's package, read by both programs' own readers: it must
// list every setting and leave each program exactly at its defaults.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "log_capture.hpp"
#include "settings/settings.hpp"
#include "settings/settings_file.hpp"
#include "settings/settings_store.hpp"

namespace {

const std::filesystem::path kShipped = SHIPPED_SETTINGS;

std::string shipped_text() {
  std::ifstream in(kShipped, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ShippedSettings, ListsEverySettingWithItsDefaultAndNothingElse) {
  const std::string text = shipped_text();
  ASSERT_FALSE(text.empty()) << kShipped;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "the Linux builds would keep a CR in each value";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with(';') || line.find('=') != std::string::npos)
        << "the relay stops reading at \"" << line << "\"";
  }
  EXPECT_NE(text.find("\nTriggerStrength=100\n"), std::string::npos);
  // The per-trigger strengths follow TriggerStrength unless set: shown, commented out.
  EXPECT_NE(text.find("\n;LeftTriggerStrength=100\n"), std::string::npos);
  EXPECT_NE(text.find("\n;RightTriggerStrength=100\n"), std::string::npos);
  for (const auto& [name, value] : hapticfeed::defaultSettings()) {
    // InputFilePath's defaults differ between the programs: it is shown, commented out.
    const std::string shown =
        name == "InputFilePath" ? "\n;" + name + "=" : "\n" + name + "=" + value + "\n";
    EXPECT_NE(text.find(shown), std::string::npos) << name;
  }
}

TEST(ShippedSettings, PluginReaderKeepsItsDefaults) {
  hapticfeed::loadSettingsFile(kShipped.string(), hapticfeed::defaultSettings());
  ASSERT_NE(hapticfeed::settingsStore(), nullptr);
  // The relay's own setting is stored too, and never read by the plug-in.
  hapticfeed::SettingsMap expected = hapticfeed::defaultSettings();
  expected["TriggerStrength"] = "100";
  EXPECT_EQ(*hapticfeed::settingsStore(), expected);
}

TEST(ShippedSettings, RelayReaderReadsItAllAndKeepsItsDefaults) {
  const TempFolder folder;
  std::ostringstream console;
  Log log(folder / "padrelay.log", console);
  const SettingsReading reading = read_settings_file(kShipped);
  for (const std::string& line : reading.log) log.log(line);
  EXPECT_EQ(reading.settings.input_file_path, "inputs.dat");
  EXPECT_EQ(reading.settings.strengths, TriggerStrengths{});
  // Read to its last setting, not stopped early.
  EXPECT_EQ(reading.settings.values.count("LeftTriggerMode"), 1U);
  EXPECT_EQ(console.str(), "settings file found.\n");
}

}  // namespace
