/*
 * Runs read_settings_file on real files in a temporary folder, and trigger_strengths on ready-made
 * maps. A reading carries the settings together with the lines to be logged; read_logged passes
 * those lines to the capture's log, and the tests check both. A file that is absent or refused
 * leaves the defaults, while a line without "=" ends the reading but keeps what came before it.
 * trigger_strengths turns the map into one strength per trigger and reports values it cannot use.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "log_capture.hpp"

namespace {

using Lines = std::vector<std::string>;

struct SettingsCase {
  const char* name;
  std::string content;
  // The InputFilePath value with "/inputs.dat" added. With no such line it is plain "inputs.dat",
  // whereas an explicit empty value gives "/inputs.dat", so absent and empty must not be treated
  // as the same.
  std::string path;  // the status file path that results
  Lines log;         // after "settings file found.", but for the differences from the plug-in
};

// Reads the settings file in the capture's folder, and logs what the reading says.
RelaySettings read_logged(LogCapture& capture) {
  const SettingsReading reading = read_settings_file(capture.folder / "Settings.ini");
  // read_settings_file is given no log to write to, so its lines have to be passed on here before
  // capture.lines() can show them.
  for (const std::string& line : reading.log) capture.log.log(line);
  return reading.settings;
}

// The log without the lines on how the plug-in reads the file (settings_diagnosis_test.cpp).
Lines without_differences(const Lines& lines) {
  Lines kept;
  for (const auto& line : lines) {
    // The word "line" in the prefix matters: "settings file found." and the byte-order mark
    // message begin with "settings file" as well and have to stay.
    if (!line.starts_with("settings file line ")) kept.push_back(line);
  }
  return kept;
}

TEST(ReadSettingsFile, ContentTable) {
  const SettingsCase cases[] = {
      {"single line with blanks",
       "InputFilePath = D:\\Play\\DualSense  \n",
       "D:\\Play\\DualSense/inputs.dat",
       {}},
      {"no line end", "InputFilePath=/games/x", "/games/x/inputs.dat", {}},
      {"CR LF and CR line ends", "A=1\r\nInputFilePath=C:/g\rB=2\r\n", "C:/g/inputs.dat", {}},
      {"empty value", "InputFilePath=\n", "/inputs.dat", {}},
      {"value keeps blanks inside", "InputFilePath=  my games  \n", "my games/inputs.dat", {}},
      {"later line wins", "InputFilePath=a\nInputFilePath=b\n", "b/inputs.dat", {}},
      {"pieces after the second are dropped", "InputFilePath=a=b\n", "a/inputs.dat", {}},
      {"keys match case-sensitively", "inputfilepath=a\n", "inputs.dat", {}},
      {"comments and blank lines",
       ";InputFilePath=a\n\n   \t\nInputFilePath=b\n;x\n",
       "b/inputs.dat",
       {}},
      {"empty file", "", "inputs.dat", {}},
      {"blanks only", "  \n\t\n \r\n", "inputs.dat", {}},
      {"section header ends the reading",
       "[General]\nInputFilePath=D:/x\n",
       "inputs.dat",
       {"failed to read settings file. line 1 has no \"=\": [General]"}},
      {"lines before a bad line keep their effect",
       "InputFilePath=first\nno equals here\nInputFilePath=second\n",
       "first/inputs.dat",
       {"failed to read settings file. line 2 has no \"=\": no equals here"}},
      {"a blank before ; is no comment",
       " ;comment\nInputFilePath=a\n",
       "inputs.dat",
       {"failed to read settings file. line 1 has no \"=\":  ;comment"}},
      {"a byte-order mark hides the first setting",
       "\xEF\xBB\xBFInputFilePath=a\nOther=1\n",
       "inputs.dat",
       {"settings file starts with a byte-order mark; its first line will not match a setting"}},
      {"a byte-order mark before a comment makes it a line without \"=\"",
       "\xEF\xBB\xBF; comment\nInputFilePath=a\n",
       "inputs.dat",
       {"settings file starts with a byte-order mark; its first line will not match a setting",
        "failed to read settings file. line 1 has no \"=\": \xEF\xBB\xBF; comment"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    capture.folder.write("Settings.ini", c.content);
    EXPECT_EQ(read_logged(capture).input_file_path, c.path);
    Lines expected{"settings file found."};
    expected.insert(expected.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(without_differences(capture.lines()), expected);
  }
}

TEST(ReadSettingsFile, DifferencesFromThePluginAreLoggedAFewThenCounted) {
  LogCapture capture;
  std::string content;
  // The blanks around "=" make each of these ten lines differ between the two readers; the heading
  // added below is the eleventh difference.
  for (int line = 0; line < 10; ++line) content += "Name" + std::to_string(line) + " = 1\n";
  content += "[Section]\nInputFilePath=x\n";
  capture.folder.write("Settings.ini", content);
  read_logged(capture);
  const Lines lines = capture.lines();
  // One line for the file being found, one for the failure, three differences and one count: 11
  // differences less the 3 shown leaves 8. ASSERT stops the test here, since the indexes below
  // need all six.
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[1], "failed to read settings file. line 11 has no \"=\": [Section]");
  EXPECT_EQ(lines[2],
            "settings file line 1 \"Name0 = 1\": padrelay sets \"Name0\" to \"1\", while the "
            "plug-in sets \"Name0 \" to \" 1\"");
  EXPECT_TRUE(lines[4].starts_with("settings file line 3 ")) << lines[4];
  // Seven more such lines, and the section heading that ends padrelay's reading.
  EXPECT_EQ(lines[5], "... and 8 more");
}

TEST(ReadSettingsFile, LargerThan64KiBIsRefusedAndPipesNeverBlock) {
  LogCapture capture;
  // The first line has 16 bytes, so the file has 16 + 65536 = 65552. The rest is one long comment,
  // which leaves size as the reason to refuse it. The valid path at the top shows that nothing is
  // taken even from the part within the limit.
  capture.folder.write("Settings.ini", "InputFilePath=a\n" + std::string(64 * 1024, ';'));
  EXPECT_EQ(read_logged(capture).input_file_path, "inputs.dat");
  std::filesystem::remove(capture.folder / "Settings.ini");
  // The old file had to go first, as mkfifo fails on an existing name. Opening a pipe for reading
  // normally waits for a writer, and there is none, so a reader that did so would hang this test.
  ASSERT_EQ(::mkfifo((capture.folder / "Settings.ini").c_str(), 0644), 0);
  EXPECT_EQ(read_logged(capture).input_file_path, "inputs.dat");
  const Lines lines = capture.lines();
  // Two lines for each of the two readings, with the reason for the refusal at indexes 1 and 3.
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_TRUE(lines[1].ends_with(": it is larger than 65536 bytes")) << lines[1];
  EXPECT_TRUE(lines[3].ends_with(": it is not a regular file")) << lines[3];
}

TEST(ReadSettingsFile, OtherKeysAreKept) {
  LogCapture capture;
  capture.folder.write("Settings.ini", " HealthIndication = 0 \nLeftTriggerMode=2\n");
  // Names and values lose the blanks around them, and names that play no part in the path are kept
  // too. InputFilePath is in the map although this file does not mention it.
  EXPECT_EQ(read_logged(capture).values,
            (Settings{{"InputFilePath", ""}, {"HealthIndication", "0"}, {"LeftTriggerMode", "2"}}));
}

TEST(ReadSettingsFile, NoFileMeansDefaults) {
  LogCapture capture;
  const RelaySettings settings = read_logged(capture);
  EXPECT_EQ(settings.values, (Settings{{"InputFilePath", ""}}));
  EXPECT_EQ(settings.input_file_path, "inputs.dat");
  EXPECT_EQ(capture.lines(), (Lines{"settings file was not found, using defaults"}));
}

TEST(ReadSettingsFile, AFolderIsFoundButCannotBeRead) {
  LogCapture capture;
  // The name exists, so the outcome is "found" followed by a failure, not the line for a missing
  // file.
  std::filesystem::create_directory(capture.folder / "Settings.ini");
  EXPECT_EQ(read_logged(capture).input_file_path, "inputs.dat");
  const Lines lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "settings file found.");
  EXPECT_EQ(lines[1].rfind("failed to read settings file. ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("it is a folder"), std::string::npos) << lines[1];
}

TEST(TriggerStrengths, WholePercentagesFrom0To200ElseTheDefaultAndOneLogLine) {
  const struct {
    std::optional<std::string> value;  // nullopt: no such line
    // Expected for both triggers, as no override is set. A value out of range gives the default,
    // not the nearest limit: 201 becomes 100, not 200.
    int strength;
    bool logged;
  } cases[] = {
      {std::nullopt, 100, false}, {"100", 100, false}, {"0", 0, false},       {"200", 200, false},
      {"65", 65, false},          {"201", 100, true},  {"-1", 100, true},     {"1.5", 100, true},
      {"50%", 100, true},         {"", 100, true},     {"strong", 100, true}, {"+50", 100, true},
      {"99999999999", 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    Lines logged;
    Settings settings{{"InputFilePath", ""}};
    // An absent name and an empty value differ: both end at 100, but the empty value is logged.
    if (c.value) settings["TriggerStrength"] = *c.value;
    EXPECT_EQ(trigger_strengths(settings, logged), (TriggerStrengths{c.strength, c.strength}));
    if (c.logged) {
      EXPECT_EQ(logged, Lines{"TriggerStrength must be a whole percentage from 0 to 200, not \"" +
                              *c.value + "\"; using 100"});
    } else {
      EXPECT_EQ(logged, Lines{});
    }
  }
}

// LeftTriggerStrength and RightTriggerStrength override TriggerStrength for one trigger; one that
// is not a strength is logged and the trigger keeps TriggerStrength.
TEST(TriggerStrengths, EachTriggerOverridesTheCommonOne) {
  const struct {
    Settings settings;
    // Left trigger first, then right.
    TriggerStrengths strengths;
    // TriggerStrength is judged first, because a bad override falls back to its result: with "x"
    // the common strength becomes 100, then the right trigger's "300" is refused and takes that
    // 100, which gives two lines in this order.
    Lines logged;
  } cases[] = {
      {{{"LeftTriggerStrength", "40"}}, {40, 100}, {}},
      {{{"RightTriggerStrength", "0"}, {"TriggerStrength", "150"}}, {150, 0}, {}},
      {{{"LeftTriggerStrength", "200"}, {"RightTriggerStrength", "10"}, {"TriggerStrength", "50"}},
       {200, 10},
       {}},
      {{{"LeftTriggerStrength", "soft"}, {"TriggerStrength", "70"}},
       {70, 70},
       {"LeftTriggerStrength must be a whole percentage from 0 to 200, not \"soft\"; using 70"}},
      {{{"RightTriggerStrength", "300"}, {"TriggerStrength", "x"}},
       {100, 100},
       {"TriggerStrength must be a whole percentage from 0 to 200, not \"x\"; using 100",
        "RightTriggerStrength must be a whole percentage from 0 to 200, not \"300\"; using 100"}},
      // Names match exactly, as every setting's.
      {{{"lefttriggerstrength", "10"}}, {100, 100}, {}},
  };
  for (const auto& c : cases) {
    Lines logged;
    EXPECT_EQ(trigger_strengths(c.settings, logged), c.strengths);
    EXPECT_EQ(logged, c.logged);
  }
}

}  // namespace
