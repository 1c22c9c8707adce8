// The settings store: defaults, exact lookups, and the stoi-like switch reading with its two
// errors.

#include <stdexcept>

#include "host/player_character.hpp"
#include "plugin_fixture.hpp"
#include "settings/settings_store.hpp"

namespace plugin_test {
namespace {

using hapticfeed::getSetting;
using hapticfeed::isSettingEnabled;

// Pins how stored text is read as an on/off switch, how names are looked up, and what initialising
// the settings leaves behind. A switch case stores its text under one name and reads it back,
// expecting off, on or one of two exceptions. The remaining tests use the real defaults, with and
// without a file on disk, and check that initialising rebuilds the store and also fetches the
// player character from the simulated game.
enum class Reading { Off, On, Invalid, OutOfRange };

struct SwitchCase {
  const char* text;
  Reading expected;
};

class SwitchReadingTest : public PluginTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchReadingTest, ReadsLikeStoi) {
  const SwitchCase& c = GetParam();
  // The name is not one of the defaults, which shows that the reading depends on the stored text
  // alone.
  setSetting("Switch", c.text);
  switch (c.expected) {
    case Reading::Off:
      EXPECT_FALSE(isSettingEnabled("Switch"));
      break;
    case Reading::On:
      EXPECT_TRUE(isSettingEnabled("Switch"));
      break;
    case Reading::Invalid:
      // Written out instead of using EXPECT_THROW because the message is checked as well as the
      // type. ADD_FAILURE is reached only when the call returns normally.
      try {
        isSettingEnabled("Switch");
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "invalid stoi argument");
      }
      break;
    case Reading::OutOfRange:
      try {
        isSettingEnabled("Switch");
        ADD_FAILURE() << "no error";
      } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "stoi argument out of range");
      }
      break;
  }
}

// Off means the number read is 0 or -1; other numbers are on, so "-2" is on. Reading is decimal
// and stops at the first character that does not fit: "0x1" reads 0 and is off, "1abc" reads 1 and
// is on. The limits are those of a 32-bit int. The byte order mark is a separate literal because a
// hex escape would otherwise swallow the following "1".
INSTANTIATE_TEST_SUITE_P(
    Texts, SwitchReadingTest,
    ::testing::Values(SwitchCase{"0", Reading::Off}, SwitchCase{"-1", Reading::Off},
                      SwitchCase{"1", Reading::On}, SwitchCase{"2", Reading::On},
                      SwitchCase{"-2", Reading::On}, SwitchCase{" 1", Reading::On},
                      SwitchCase{"\t\n\v\f\r 1", Reading::On}, SwitchCase{"+0", Reading::Off},
                      SwitchCase{"+7", Reading::On}, SwitchCase{"0x1", Reading::Off},
                      SwitchCase{"1abc", Reading::On}, SwitchCase{"-1 apples", Reading::Off},
                      SwitchCase{"000000000000000000001", Reading::On},
                      SwitchCase{"", Reading::Off}, SwitchCase{"2147483647", Reading::On},
                      SwitchCase{"-2147483648", Reading::On}, SwitchCase{"yes", Reading::Invalid},
                      SwitchCase{" ", Reading::Invalid}, SwitchCase{"-", Reading::Invalid},
                      SwitchCase{"+-1", Reading::Invalid},
                      SwitchCase{"\xEF\xBB\xBF"
                                 "1",
                                 Reading::Invalid},
                      SwitchCase{"2147483648", Reading::OutOfRange},
                      SwitchCase{"-2147483649", Reading::OutOfRange},
                      SwitchCase{"99999999999999999999999999", Reading::OutOfRange}));

// Names match by exact case, so this spelling is absent although HealthIndication exists. An
// absent name reads as off instead of throwing.
TEST_F(PluginTest, AbsentNameReadsOffAndIsNotAdded) {
  EXPECT_FALSE(isSettingEnabled("healthindication"));
  EXPECT_EQ(getSetting("healthindication"), "");
  // A lookup through the map's operator[] would insert the name; the count and the unchanged size
  // of seven rule that out.
  EXPECT_EQ(hapticfeed::settingsStore()->count("healthindication"), 0U);
  EXPECT_EQ(hapticfeed::settingsStore()->size(), 7U);
}

TEST_F(PluginTest, InitSettingsWithoutFileKeepsDefaultsAndFillsPlayerCharacter) {
  // This value differs from the default, so the test fails if initialising keeps the old store
  // when there is no file.
  setSetting("HealthIndication", "0");
  game().character.handle = 0x1234;
  hapticfeed::initSettings();
  EXPECT_EQ(*hapticfeed::settingsStore(), hapticfeed::defaultSettings());
  EXPECT_EQ(getSetting("InputFilePath"), "./DualSense");
  EXPECT_EQ(getSetting("LeftTriggerMode"), "1");
  EXPECT_TRUE(isSettingEnabled("HealthIndication"));
  EXPECT_TRUE(isSettingEnabled("StaminaIndication"));
  EXPECT_TRUE(isSettingEnabled("WeaponDegregationStiffness"));
  EXPECT_EQ(hapticfeed::playerCharacter(), 0x1234U);
  // Comparing the whole trace shows that initialising makes exactly one traced call.
  EXPECT_EQ(trace(), (std::vector<std::string>{"096275889B8E0EE0()"}));
}

// The file is laid over the defaults entry by entry: named settings change, an unknown name is
// added, and InputFilePath, which the file leaves out, keeps its default.
TEST_F(PluginTest, InitSettingsAppliesTheFileOverTheDefaults) {
  std::filesystem::create_directory("DualSense");
  writeFile("DualSense/Settings.ini", "HealthIndication=0\nLeftTriggerMode=3\nExtra=x\n");
  hapticfeed::initSettings();
  EXPECT_FALSE(isSettingEnabled("HealthIndication"));
  EXPECT_EQ(getSetting("LeftTriggerMode"), "3");
  EXPECT_EQ(getSetting("Extra"), "x");
  EXPECT_EQ(getSetting("InputFilePath"), "./DualSense");
}

}  // namespace
}  // namespace plugin_test
