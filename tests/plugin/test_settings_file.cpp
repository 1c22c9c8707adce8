// The settings file reader: splitting, the line kinds, and what the log says about a file.

#include "plugin_fixture.hpp"
#include "settings/settings_file.hpp"

namespace plugin_test {
namespace {

using hapticfeed::getSetting;
using hapticfeed::settingsStore;

// Checks how settings text becomes store entries, from the cut at '=' through one line to a whole
// file on disk. The number of pieces decides a line's fate: two set an entry, while other counts
// are rejected unless the line is of a kind that is skipped. A load starts from the defaults
// handed to it, applies the lines in file order and logs what it could not parse. The expected log
// lines are full texts in order, so a reworded or moved message fails here as well.
std::string rejected(const std::string& line) {
  return "cannot parse line: " + line +
         ", please make sure it is assembled of the correct format "
         "(<setting_name>=<settings_value>).";
}

struct SplitCase {
  std::string text;
  std::vector<std::string> pieces;
};

class SplitTextTest : public ::testing::TestWithParam<SplitCase> {};

// A delimiter closes the piece before it, and text left after the last delimiter forms one more
// piece. So "=" gives one empty piece and "==" two, while "HealthIndication=0=" still gives just
// two pieces.
TEST_P(SplitTextTest, CutsAtEveryDelimiterButAddsNoPieceAfterAFinalOne) {
  EXPECT_EQ(hapticfeed::splitText(GetParam().text, '='), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTextTest,
    ::testing::Values(SplitCase{"HealthIndication=0", {"HealthIndication", "0"}},
                      SplitCase{"HealthIndication=", {"HealthIndication"}},
                      SplitCase{"HealthIndication==", {"HealthIndication", ""}},
                      SplitCase{"HealthIndication=0=", {"HealthIndication", "0"}},
                      SplitCase{"HealthIndication==0", {"HealthIndication", "", "0"}},
                      SplitCase{"HealthIndication=0=1", {"HealthIndication", "0", "1"}},
                      SplitCase{"=0", {"", "0"}}, SplitCase{"=", {""}}, SplitCase{"==", {"", ""}},
                      SplitCase{"", {}}, SplitCase{"HealthIndication", {"HealthIndication"}},
                      SplitCase{"HealthIndication = 0", {"HealthIndication ", " 0"}}));

struct LineCase {
  std::string line;
  // True when the parser must return false. The parser itself stays silent; the log line comes
  // from loading a file.
  bool logged;
  std::string name;  // the entry that holds `value` afterwards; unused for a logged line
  std::string value;
};

class ParseLineTest : public PluginTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ParseLineTest, AppliesTwoPieceLinesAndRejectsTheRest) {
  const LineCase& c = GetParam();
  // The log file lives in this folder, so it has to exist for the empty log checked below to mean
  // that nothing was written.
  std::filesystem::create_directory("Tallowmere");
  // A copy, not a reference: the parser changes the live store, and the comparison needs its
  // earlier state.
  const hapticfeed::SettingsMap before = *settingsStore();
  EXPECT_EQ(hapticfeed::parseSettingsLine(c.line), !c.logged);
  EXPECT_EQ(logMessages(), std::vector<std::string>{}) << "the file's reader logs rejections";
  if (c.logged) {
    EXPECT_EQ(*settingsStore(), before);
  } else {
    // Comparing the whole map also catches a stray second entry or a trimmed name, which a lookup
    // of the one name would miss.
    hapticfeed::SettingsMap expected = before;
    expected[c.name] = c.value;
    EXPECT_EQ(*settingsStore(), expected);
  }
}

// "HealthIndication=" is rejected because it splits into one piece, yet "HealthIndication=="
// yields a name and an empty value and is stored. Spaces around '=' stay in both parts, and '#' is
// no comment mark: it becomes part of the name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLineTest,
    ::testing::Values(LineCase{"HealthIndication=0", false, "HealthIndication", "0"},
                      LineCase{"HealthIndication=", true, "", ""},
                      LineCase{"HealthIndication==", false, "HealthIndication", ""},
                      LineCase{"HealthIndication=0=", false, "HealthIndication", "0"},
                      LineCase{"HealthIndication==0", true, "", ""},
                      LineCase{"HealthIndication=0=1", true, "", ""},
                      LineCase{"=0", false, "", "0"}, LineCase{"==", false, "", ""},
                      LineCase{"HealthIndication", true, "", ""},
                      LineCase{"HealthIndication = 0", false, "HealthIndication ", " 0"},
                      LineCase{"#HealthIndication=0", false, "#HealthIndication", "0"},
                      LineCase{"   ", true, "", ""}, LineCase{"=", true, "", ""},
                      LineCase{"#", true, "", ""}));

// Lines skipped silently: they change nothing and log nothing.
class SkippedLineTest : public PluginTest, public ::testing::WithParamInterface<std::string> {};

// A skipped line returns true just as an applied one does, so only the unchanged store tells the
// two apart.
TEST_P(SkippedLineTest, ChangesNothing) {
  std::filesystem::create_directory("Tallowmere");
  const hapticfeed::SettingsMap before = *settingsStore();
  EXPECT_TRUE(hapticfeed::parseSettingsLine(GetParam()));
  EXPECT_EQ(*settingsStore(), before);
  EXPECT_EQ(logMessages(), std::vector<std::string>{});
}

// The first character decides, before any split: three of these lines hold a well-formed pair that
// would otherwise be stored under a name starting with the mark.
INSTANTIATE_TEST_SUITE_P(Lines, SkippedLineTest,
                         ::testing::Values("", ";HealthIndication=0", "/HealthIndication=0",
                                           "[Settings]", "\\HealthIndication=0"));

class SettingsFileTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::filesystem::create_directory("Tallowmere");
    std::filesystem::create_directory("DualSense");
  }
  static void load() {
    hapticfeed::loadSettingsFile("DualSense/Settings.ini", hapticfeed::defaultSettings());
  }
};

TEST_F(SettingsFileTest, MissingFileKeepsDefaultsAndLogsOneLine) {
  // HealthIndication defaults to "1", so this "0" would show if a failed load left the old store
  // in place.
  setSetting("HealthIndication", "0");  // a store from an earlier start is replaced
  load();
  EXPECT_EQ(*settingsStore(), hapticfeed::defaultSettings());
  EXPECT_EQ(
      logMessages(),
      (std::vector<std::string>{"Unable to load from data file, please make sure it exists."}));
}

TEST_F(SettingsFileTest, EmptyFileLogsLoadingAndLoaded) {
  writeFile("DualSense/Settings.ini", "");
  load();
  EXPECT_EQ(*settingsStore(), hapticfeed::defaultSettings());
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"loading settings file: DualSense/Settings.ini",
                                      "settings file loaded"}));
}

TEST_F(SettingsFileTest, BadLinesAreLoggedInPlaceAndReadingGoesOn) {
  // "InputFilePath==x" splits into "InputFilePath", "" and "x", three pieces, so the default path
  // stays. The repeated HealthIndication lines are no error and log nothing.
  writeFile("DualSense/Settings.ini",
            "[Settings]\n; comment\nHealthIndication=0\nHealthIndication=0\nbroken line\n"
            "HealthIndication=1\n\nLeftTriggerMode= 2\nInputFilePath==x\nNewName=v");
  load();
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"loading settings file: DualSense/Settings.ini",
                                      rejected("broken line"), rejected("InputFilePath==x"),
                                      "settings file loaded"}));
  EXPECT_EQ(getSetting("HealthIndication"), "1");  // the last line naming it wins
  EXPECT_EQ(getSetting("LeftTriggerMode"), " 2");
  EXPECT_EQ(getSetting("InputFilePath"), "./DualSense");
  EXPECT_EQ(getSetting("NewName"), "v");  // a last line without a line end is applied
}

// The one CR right before a line feed is dropped; left in, it would end up in the values and in
// the logged text.
TEST_F(SettingsFileTest, CrLfLineEndsReadAsLf) {
  writeFile("DualSense/Settings.ini", "HealthIndication=0\r\nbad\r\nLeftTriggerMode=3\r\n");
  load();
  EXPECT_EQ(getSetting("HealthIndication"), "0");
  EXPECT_EQ(getSetting("LeftTriggerMode"), "3");
  // Entry 0 is the "loading settings file" line, so the first rejection is entry 1.
  EXPECT_EQ(logMessages()[1], rejected("bad"));
}

// padrelay ends a line at a lone CR too; the plug-in never does, and players' files rely on it.
TEST_F(SettingsFileTest, OnlyALineFeedEndsALine) {
  // The first line runs to the line feed and holds two '=', so it gives three pieces and is
  // rejected whole; both switches keep their "1". "2\r\r\n" loses one CR and keeps the other, and
  // the final "x\r" keeps its CR because no line feed follows.
  writeFile("DualSense/Settings.ini",
            "HealthIndication=0\rStaminaIndication=0\nLeftTriggerMode=2\r\r\nInputFilePath=x\r");
  load();
  EXPECT_EQ(getSetting("HealthIndication"), "1");
  EXPECT_EQ(getSetting("StaminaIndication"), "1");
  EXPECT_EQ(getSetting("LeftTriggerMode"), "2\r");
  EXPECT_EQ(getSetting("InputFilePath"), "x\r");
  EXPECT_EQ(logMessages().at(1), rejected("HealthIndication=0\\x0DStaminaIndication=0"));
}

// The three mark bytes become part of the first name, so that line sets a new entry and
// HealthIndication keeps its default; later lines are unaffected.
TEST_F(SettingsFileTest, ByteOrderMarkStaysInTheFirstName) {
  writeFile("DualSense/Settings.ini", "\xEF\xBB\xBFHealthIndication=0\nStaminaIndication=0\n");
  load();
  EXPECT_EQ(getSetting("HealthIndication"), "1");
  EXPECT_EQ(getSetting("\xEF\xBB\xBFHealthIndication"), "0");
  EXPECT_EQ(getSetting("StaminaIndication"), "0");
}

TEST_F(SettingsFileTest, RejectedLinesAreLoggedOnceEachAFewAtMostThenCounted) {
  // Three rounds of seven texts make 21 bad lines. The first five distinct texts are logged and
  // the other 16 counted: two new texts from round one and all 14 repeats, including repeats of
  // texts already logged.
  std::string text;
  for (int round = 0; round < 3; ++round) {
    for (int line = 0; line < 7; ++line) text += "bad line " + std::to_string(line) + "\n";
  }
  writeFile("DualSense/Settings.ini", text + "HealthIndication=0\n");
  load();
  std::vector<std::string> expected = {"loading settings file: DualSense/Settings.ini"};
  for (int line = 0; line < 5; ++line)
    expected.push_back(rejected("bad line " + std::to_string(line)));
  expected.push_back("\u2026 and 16 more lines that cannot be parsed");
  expected.push_back("settings file loaded");
  EXPECT_EQ(logMessages(), expected);
  EXPECT_EQ(getSetting("HealthIndication"), "0");
}

TEST_F(SettingsFileTest, ControlAndNonUtf8BytesOfARejectedLineAreEscaped) {
  // The explicit length of 15 keeps the bytes after the embedded NUL, where a plain literal would
  // end. The two bytes of the valid UTF-8 letter pass through unescaped, while the lone 0xFF does
  // not.
  writeFile("DualSense/Settings.ini", std::string("a\0b\x1B[2J\xFF caf\xC3\xA9\n", 15));
  load();
  EXPECT_EQ(logMessages().at(1), rejected("a\\x00b\\x1B[2J\\xFF caf\xC3\xA9"));
}

TEST_F(SettingsFileTest, AFileOverItsBoundIsNotAppliedAtAll) {
  const std::string line = "HealthIndication=0\n";
  // Filled to exactly the bound, which must still load. With 64 KiB, 3449 lines of 19 bytes make
  // 65531, and five semicolons fill the rest.
  std::string within;
  while (within.size() + line.size() <= hapticfeed::kMaxSettingsBytes) within += line;
  // The filler starts a new line with ';', so it is skipped as a comment instead of being
  // rejected.
  within.append(hapticfeed::kMaxSettingsBytes - within.size(), ';');
  writeFile("DualSense/Settings.ini", within);
  load();
  EXPECT_EQ(getSetting("HealthIndication"), "0");

  // One byte more tips it over. The "0" from the first load must vanish too, since the defaults
  // replace the whole store.
  writeFile("DualSense/Settings.ini", within + ";");
  load();
  EXPECT_EQ(*settingsStore(), hapticfeed::defaultSettings());
  EXPECT_EQ(logMessages().back(),
            "settings file DualSense/Settings.ini is larger than 64 KiB: ignored, the defaults "
            "are in force");
}

}  // namespace
}  // namespace plugin_test
