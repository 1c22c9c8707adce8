/*
 * Drives a SettingsWatch against a file that is saved, emptied and removed between looks. load
 * reads the file as at start; a later reload returns settings when it finds a new text it can
 * read, and otherwise nothing, so the earlier settings stay in force. The steps of the first test
 * share one watch and one file, so their order matters: each outcome depends on what the steps
 * before it left behind.
 */
#include "settings/settings_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "log_capture.hpp"

namespace {

using Lines = std::vector<std::string>;

// The file at `name` rewritten with `text` and a time of its own, as another save would leave it
// even within the file system's clock tick.
void save(const TempFolder& folder, const std::string& text, int second) {
  folder.write("Settings.ini", text);
  // Has to follow the write, which sets the file's time itself.
  std::filesystem::last_write_time(
      folder / "Settings.ini",
      std::filesystem::file_time_type::clock::now() + std::chrono::seconds(second));
}

// What a reload puts in force.
struct Taken {
  std::string input_file_path;
  TriggerStrengths strengths;
};

TEST(SettingsWatch, LoadsAsAtStartAndReloadsOnlyANewReadableText) {
  LogCapture capture;
  save(capture.folder, "TriggerStrength=50\n", 1);
  SettingsWatch watch(capture.log, capture.folder / "Settings.ini");
  // Gives the watch the text that the reloads below are measured against.
  const RelaySettings first = watch.load();
  EXPECT_EQ(first.input_file_path, "inputs.dat");
  EXPECT_EQ(first.strengths, (TriggerStrengths{50, 50}));
  EXPECT_EQ(capture.lines(), Lines{"settings file found."});

  const struct {
    const char* name;
    std::optional<std::string> text;  // nullopt: the file is left alone, or removed
    bool remove;
    std::optional<Taken> reloaded;
    // Beginnings of the lines, in order; their number has to match exactly.
    Lines logged;
  } steps[] = {
      {"nothing changed", std::nullopt, false, std::nullopt, {}},
      {"a new strength for one trigger",
       "TriggerStrength=50\nLeftTriggerStrength=150\n",
       false,
       Taken{"inputs.dat", {150, 50}},
       {"settings file reloaded"}},
      {"saved again with the same text",
       "TriggerStrength=50\nLeftTriggerStrength=150\n",
       false,
       std::nullopt,
       {}},
      {"emptied: a save under way", "", false, std::nullopt, {}},
      {"another path, with the account of its lines",
       "InputFilePath=/game\n[General]\nTriggerStrength=7\n",
       false,
       Taken{"/game/inputs.dat", {100, 100}},
       {"settings file reloaded", "failed to read settings file. ", "settings file line 2 "}},
      {"a strength that is none",
       "RightTriggerStrength=hard\n",
       false,
       Taken{"inputs.dat", {100, 100}},
       {"settings file reloaded",
        "RightTriggerStrength must be a whole percentage from 0 to 200, not \"hard\"; using 100"}},
      {"removed", std::nullopt, true, std::nullopt, {}},
  };
  int second = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const std::size_t before = capture.lines().size();
    if (step.text) {
      // The save before the loop used 1, so these start at 2 and each gets a later time. The step
      // that repeats its text thus shows that a new time alone does not cause a reload.
      save(capture.folder, *step.text, ++second);
    } else if (step.remove) {
      std::filesystem::remove(capture.folder / "Settings.ini");
    }
    const auto reloaded = watch.reload();
    // ASSERT, because the block below dereferences step.reloaded and needs it to hold a value.
    ASSERT_EQ(reloaded.has_value(), step.reloaded.has_value());
    if (reloaded) {
      EXPECT_EQ(reloaded->input_file_path, step.reloaded->input_file_path);
      EXPECT_EQ(reloaded->strengths, step.reloaded->strengths);
    }
    const Lines all = capture.lines();
    const Lines logged(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(logged.size(), step.logged.size()) << testing::PrintToString(logged);
    for (std::size_t index = 0; index < logged.size(); ++index) {
      EXPECT_TRUE(logged[index].starts_with(step.logged[index])) << logged[index];
    }
  }
}

TEST(SettingsWatch, AFileThatCannotBeReadKeepsWhatIsInForce) {
  LogCapture capture;
  SettingsWatch watch(capture.log, capture.folder / "Settings.ini");
  EXPECT_EQ(watch.load().strengths, TriggerStrengths{});
  // load found no file and logged one line. The folder makes the name exist but unreadable, which
  // is logged, unlike the removed file in the test above.
  std::filesystem::create_directory(capture.folder / "Settings.ini");
  EXPECT_FALSE(watch.reload().has_value());
  const Lines lines = capture.lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(lines[1].starts_with("failed to read settings file. cannot read ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with("; keeping the settings in force")) << lines[1];
  // Logged once per change, not on every look.
  EXPECT_FALSE(watch.reload().has_value());
  EXPECT_EQ(capture.lines().size(), 2U);
}

}  // namespace
