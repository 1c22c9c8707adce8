// The status text and its file: "%f" numbers, six lines without a final line end, written in place,
// and only when the text changed or the heartbeat is due.

#include <sys/stat.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "core/frame_loop.hpp"
#include "log/plugin_log.hpp"
#include "platform/clocks.hpp"
#include "platform/platform.hpp"
#include "plugin_fixture.hpp"
#include "settings/settings_file.hpp"
#include "status/status_file.hpp"
#include "status/status_record.hpp"

namespace plugin_test {
namespace {

using hapticfeed::composeStatusText;
using hapticfeed::formatFixed6;
using hapticfeed::statusRecord;
using hapticfeed::writeStatusFile;

std::string printfF(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

struct FormatCase {
  float value;
  const char* text;
};

class FormatFixed6Test : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFixed6Test, MatchesPercentF) {
  EXPECT_EQ(formatFixed6(GetParam().value), GetParam().text);
  EXPECT_EQ(printfF(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatFixed6Test,
    ::testing::Values(FormatCase{1.0F, "1.000000"}, FormatCase{0.1F, "0.100000"},
                      FormatCase{2.0F / 3.0F, "0.666667"}, FormatCase{-0.25F, "-0.250000"},
                      FormatCase{1234567.0F, "1234567.000000"}, FormatCase{4e-7F, "0.000000"},
                      FormatCase{-4e-7F, "-0.000000"}, FormatCase{-0.0F, "-0.000000"},
                      FormatCase{0.0F, "0.000000"}, FormatCase{0.37F, "0.370000"}));

TEST(FormatFixed6, AgreesWithPercentFOnManyValues) {
  std::mt19937 random(12345);
  std::uniform_real_distribution<float> unit(-4.0F, 4.0F);
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int i = 0; i < 20000; ++i) {
    const float near = unit(random);
    ASSERT_EQ(formatFixed6(near), printfF(near)) << near;
    float any = std::bit_cast<float>(bits(random));
    if (!std::isfinite(any)) continue;
    ASSERT_EQ(formatFixed6(any), printfF(any)) << any;
  }
  // Halfway cases at the sixth decimal: exact binary values, rounded the same way.
  for (float tie : {0.0000005F, 0.0000015F, 0.5000005F, 1.0000005F, 2.5000005F}) {
    EXPECT_EQ(formatFixed6(tie), printfF(tie)) << tie;
  }
}

TEST(FormatFixed6, IgnoresTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous == nullptr ? "C" : previous;
  // Any installed locale with a decimal comma makes the point; none installed still tests "C".
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C"}) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
    EXPECT_EQ(formatFixed6(0.5F), "0.500000") << name;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(PluginTest, ComposesTheSixLinesOfTheExample) {
  statusRecord() = {.mode = hapticfeed::mode::kGunCock,
                    .stiffness = 0.25F,
                    .pulseRate = 0.5F,
                    .health = 0.75F,
                    .healthOverpowered = false};
  const std::string text = composeStatusText(statusRecord(), "1");
  EXPECT_EQ(text,
            "MODE=GUN_COCK\nSTIFFNESS=0.250000\nPULSE_RATE=0.500000\nHEALTH=0.750000\n"
            "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1");
  // Five line ends become CR LF on Windows: 114 bytes there.
  EXPECT_EQ(text.size() + 5, 114U);
}

TEST_F(PluginTest, LoadTimeRecordAndVerbatimLeftTriggerMode) {
  statusRecord().healthOverpowered = true;
  EXPECT_EQ(composeStatusText(statusRecord(), " 2\xC3\xA9"),
            "MODE=OFF\nSTIFFNESS=0.000000\nPULSE_RATE=0.000000\nHEALTH=0.000000\n"
            "HEALTH_OVERPOWERED=1\nLEFT_TRIGGER_MODE= 2\xC3\xA9");
  EXPECT_EQ(composeStatusText(statusRecord(), ""),
            "MODE=OFF\nSTIFFNESS=0.000000\nPULSE_RATE=0.000000\nHEALTH=0.000000\n"
            "HEALTH_OVERPOWERED=1\nLEFT_TRIGGER_MODE=");
}

TEST_F(PluginTest, WriterOpensTextModeTruncating) {
#ifdef _WIN32
  EXPECT_STREQ(hapticfeed::textMode(hapticfeed::FileAccess::Truncate), "wt");
#else
  EXPECT_STREQ(hapticfeed::textMode(hapticfeed::FileAccess::Truncate), "w");
#endif
  EXPECT_EQ(std::strchr(hapticfeed::textMode(hapticfeed::FileAccess::Read), 'b'), nullptr);
  EXPECT_EQ(std::strchr(hapticfeed::textMode(hapticfeed::FileAccess::Append), 'b'), nullptr);
}

TEST_F(PluginTest, RewritesTheFileInPlaceEvenWhileAReaderHoldsIt) {
  std::filesystem::create_directory("DualSense");
  writeFile("DualSense/inputs.dat", std::string(500, 'x'));
  std::FILE* reader = std::fopen("DualSense/inputs.dat", "r");
  ASSERT_NE(reader, nullptr);
  writeStatusFile("MODE=OFF\nLEFT_TRIGGER_MODE=1");
  EXPECT_EQ(readFile("DualSense/inputs.dat"), "MODE=OFF\nLEFT_TRIGGER_MODE=1");
  // The reader's handle sees the new bytes: the same file, not a renamed replacement.
  char seen[64] = {};
  EXPECT_EQ(std::fread(seen, 1, sizeof seen - 1, reader), 28U);
  EXPECT_STREQ(seen, "MODE=OFF\nLEFT_TRIGGER_MODE=1");
  std::fclose(reader);
}

struct PathCase {
  std::string setting;
  std::string folder;  // created under the test folder
  std::string file;
};

class StatusPathTest : public PluginTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(StatusPathTest, FolderSettingPlusSlashInputsDat) {
  const PathCase& c = GetParam();
  std::filesystem::create_directories(c.folder);
  setSetting("InputFilePath", c.setting);
  writeStatusFile("MODE=OFF");
  EXPECT_EQ(readFile(c.file), "MODE=OFF");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StatusPathTest,
    ::testing::Values(PathCase{"./DualSense", "DualSense", "DualSense/inputs.dat"},
                      PathCase{"game/DualSense/", "game/DualSense", "game/DualSense/inputs.dat"},
                      PathCase{"sub dir", "sub dir", "sub dir/inputs.dat"}));

TEST_F(PluginTest, AbsoluteFolderSetting) {
  std::filesystem::create_directory("abs");
  setSetting("InputFilePath", (folder_ / "abs").string());
  writeStatusFile("X");
  EXPECT_EQ(readFile("abs/inputs.dat"), "X");
}

TEST_F(PluginTest, MissingFolderWritesNothingRaisesNothingLogsNothing) {
  std::filesystem::create_directory("Tallowmere");
  EXPECT_NO_THROW(writeStatusFile("MODE=OFF"));
  EXPECT_FALSE(std::filesystem::exists("DualSense"));
  EXPECT_FALSE(std::filesystem::exists("Tallowmere/Log.log"));
  std::filesystem::create_directory("DualSense");
  writeStatusFile("MODE=OFF");
  EXPECT_EQ(readFile("DualSense/inputs.dat"), "MODE=OFF");
}

// The steady clock of the writes below, moved by hand.
std::chrono::steady_clock::time_point fakeNow{};
std::chrono::steady_clock::time_point readFakeNow() {
  return fakeNow;
}

// Frame passes of the whole plug-in against a clock the test moves. Before each pass the file (if
// any) is overwritten with a marker, so a pass that wrote shows as a file without it.
class StatusWritesTest : public PluginTest {
 protected:
  static constexpr const char* kStatus = "DualSense/inputs.dat";
  static constexpr const char* kMarker = "not written by this pass";

  void SetUp() override {
    PluginTest::SetUp();
    std::filesystem::create_directory("DualSense");
    hapticfeed::setSteadyClock(&readFakeNow);
  }

  // Runs one pass `ms` milliseconds after the previous one; true when it wrote the status file.
  static bool passAfter(int ms) {
    fakeNow += std::chrono::milliseconds(ms);
    if (std::filesystem::exists(kStatus)) writeFile(kStatus, kMarker);
    runFramePass();
    return std::filesystem::exists(kStatus) && readFile(kStatus) != kMarker;
  }
};

struct WriteStep {
  const char* what;
  int afterMs;                                  // since the previous pass
  std::function<void(sim::GameState&)> change;  // to the game (or the folder) before the pass
  bool writes;
};

TEST_F(StatusWritesTest, WritesWhenTheTextChangesOrASecondHasGoneBy) {
  const auto same = [](sim::GameState&) {};
  const WriteStep steps[] = {
      {"the first pass of a run", 0, same, true},
      {"same text a frame later", 16, same, false},
      {"same text, many frames", 16 * 60, same, false},
      {"health changed", 16, [](sim::GameState& g) { g.character.health = 50; }, true},
      {"stamina changed", 4, [](sim::GameState& g) { g.character.stamina = 20.0F; }, true},
      {"mode changed", 4, [](sim::GameState& g) { g.reloading = true; }, true},
      {"same text, just under a second since the last write", 999, same, false},
      {"same text, a second since the last write", 1, same, true},
      {"deleted file, same text", 500, [](sim::GameState&) { std::filesystem::remove(kStatus); },
       false},
      {"the deleted file comes back with the heartbeat", 500, same, true},
  };
  for (const WriteStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(game());
    EXPECT_EQ(passAfter(step.afterMs), step.writes);
  }
  EXPECT_EQ(readFile(kStatus),
            "MODE=RELOAD\nSTIFFNESS=0.000000\nPULSE_RATE=0.800000\nHEALTH=0.500000\n"
            "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1");
}

TEST_F(StatusWritesTest, AFailedWriteIsTriedAgainByTheNextPass) {
  ASSERT_TRUE(passAfter(0));
  // The folder goes away while the text changes: nothing can be written...
  std::filesystem::remove_all("DualSense");
  game().character.health = 40;
  EXPECT_FALSE(passAfter(16));
  // ...and the first pass that can write the text does, though the text is the same as before.
  std::filesystem::create_directory("DualSense");
  EXPECT_TRUE(passAfter(16));
  EXPECT_NE(readFile(kStatus).find("HEALTH=0.400000"), std::string::npos);
  EXPECT_FALSE(passAfter(16));

  // A heartbeat that fails is tried again too, every pass until one succeeds.
  std::filesystem::remove_all("DualSense");
  EXPECT_FALSE(passAfter(1000));
  EXPECT_FALSE(passAfter(16));
  std::filesystem::create_directory("DualSense");
  EXPECT_TRUE(passAfter(16));
}

// A folder the game may not write fails every pass: the log says so once a run of the script, with
// the path, however often the writes fail and recover.
TEST_F(StatusWritesTest, TheFirstFailedWriteOfARunIsLoggedOnce) {
  std::filesystem::create_directory("Tallowmere");
  const auto failures = [] {
    int count = 0;
    for (const std::string& line : logMessages()) {
      if (line.starts_with("cannot write ./DualSense/inputs.dat: ")) ++count;
    }
    return count;
  };
  ASSERT_TRUE(passAfter(0));
  EXPECT_EQ(failures(), 0);
  std::filesystem::remove_all("DualSense");
  for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(passAfter(1000));
  EXPECT_EQ(failures(), 1);
  std::filesystem::create_directory("DualSense");
  EXPECT_TRUE(passAfter(16));
  std::filesystem::remove_all("DualSense");
  EXPECT_FALSE(passAfter(1000));
  EXPECT_EQ(failures(), 1);
  hapticfeed::startScript();
  EXPECT_FALSE(passAfter(16));
  EXPECT_EQ(failures(), 2);
}

TEST_F(StatusWritesTest, ARestartOfTheScriptWritesAtOnce) {
  ASSERT_TRUE(passAfter(0));
  EXPECT_FALSE(passAfter(16));
  // The host starts the script again: a file another program wrote since must not stand for a
  // second.
  hapticfeed::startScript();
  EXPECT_TRUE(passAfter(16));
}

// A FIFO in place of any file the plug-in opens: the open must neither block the game's frame nor
// take the FIFO for the file. A hang here stops the test at its time limit.
TEST_F(PluginTest, AFifoInPlaceOfAFileIsRefusedWithoutBlocking) {
  std::filesystem::create_directory("DualSense");
  std::filesystem::create_directory("Tallowmere");
  for (const char* path :
       {"DualSense/inputs.dat", "DualSense/Settings.ini", "Tallowmere/Log.log"}) {
    ASSERT_EQ(::mkfifo(path, 0600), 0) << path;
  }
  for (const auto access : {hapticfeed::FileAccess::Read, hapticfeed::FileAccess::Truncate,
                            hapticfeed::FileAccess::Append}) {
    EXPECT_EQ(hapticfeed::openShared("DualSense/inputs.dat", access), nullptr);
  }
  EXPECT_FALSE(writeStatusFile("MODE=OFF"));
  hapticfeed::writeLog("dropped");
  hapticfeed::loadSettingsFile("DualSense/Settings.ini", hapticfeed::defaultSettings());
  EXPECT_EQ(*hapticfeed::settingsStore(), hapticfeed::defaultSettings());
  for (const char* path :
       {"DualSense/inputs.dat", "DualSense/Settings.ini", "Tallowmere/Log.log"}) {
    EXPECT_TRUE(std::filesystem::is_fifo(path)) << path;
  }
}

}  // namespace
}  // namespace plugin_test
