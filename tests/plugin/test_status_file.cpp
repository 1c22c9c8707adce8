// The status text and its file: "%f" numbers, six lines without a final line end, written in place.

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "core/platform.hpp"
#include "core/status_file.hpp"
#include "core/status_record.hpp"
#include "plugin_fixture.hpp"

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
  const std::string text = composeStatusText("1");
  EXPECT_EQ(text,
            "MODE=GUN_COCK\nSTIFFNESS=0.250000\nPULSE_RATE=0.500000\nHEALTH=0.750000\n"
            "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1");
  // Five line ends become CR LF on Windows: 114 bytes there.
  EXPECT_EQ(text.size() + 5, 114U);
}

TEST_F(PluginTest, LoadTimeRecordAndVerbatimLeftTriggerMode) {
  statusRecord().healthOverpowered = true;
  EXPECT_EQ(composeStatusText(" 2\xC3\xA9"),
            "MODE=OFF\nSTIFFNESS=0.000000\nPULSE_RATE=0.000000\nHEALTH=0.000000\n"
            "HEALTH_OVERPOWERED=1\nLEFT_TRIGGER_MODE= 2\xC3\xA9");
  EXPECT_EQ(composeStatusText(""),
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

}  // namespace
}  // namespace plugin_test
