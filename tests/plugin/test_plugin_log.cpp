// writeLog: the unpadded stamp from the clock seam, appending, and dropping lines it cannot write.

#include "log/plugin_log.hpp"
#include "platform/clocks.hpp"
#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

// Takes a calendar date and converts it to what std::tm holds, years since 1900 and months from 0:
// at(2024, 1, 5, 9, 3, 7) stores 124 and 0. The fields not set here, such as the weekday, stay
// zero.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

struct StampCase {
  std::tm time;
  std::string stamp;
};

class LogStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(LogStampTest, NoFieldIsPadded) {
  EXPECT_EQ(hapticfeed::logStamp(GetParam().time), GetParam().stamp);
}

// The day comes before the month, and single digits stay single: 5 January, 9:03:07 gives
// "[5/1/2024 9:3:7] ". The trailing space belongs to the stamp.
INSTANTIATE_TEST_SUITE_P(
    Times, LogStampTest,
    ::testing::Values(StampCase{at(2024, 1, 5, 9, 3, 7), "[5/1/2024 9:3:7] "},
                      StampCase{at(2023, 12, 31, 23, 59, 59), "[31/12/2023 23:59:59] "},
                      StampCase{at(2025, 6, 10, 0, 0, 0), "[10/6/2025 0:0:0] "}));

// A plain function, so its address can be handed to setLocalClock.
std::tm fixedTime() {
  return at(2024, 1, 5, 9, 3, 7);
}

class PluginLogTest : public PluginTest {
 protected:
  void SetUp() override {
    // The base SetUp clears the local clock, so it has to run before the fixed one is installed.
    // The base TearDown clears it again.
    PluginTest::SetUp();
    hapticfeed::setLocalClock(&fixedTime);
  }
};

// A line break inside a message is written as it is, so only the first of its lines carries a
// stamp.
TEST_F(PluginLogTest, AppendsStampedLinesAndKeepsEarlierOnes) {
  std::filesystem::create_directory("Tallowmere");
  writeFile("Tallowmere/Log.log", "earlier line\n");
  hapticfeed::writeLog("settings file loaded");
  hapticfeed::writeLog("two\nlines");
  EXPECT_EQ(readFile("Tallowmere/Log.log"),
            "earlier line\n"
            "[5/1/2024 9:3:7] settings file loaded\n"
            "[5/1/2024 9:3:7] two\nlines\n");
}

TEST_F(PluginLogTest, CreatesTheFileButNeverTheFolder) {
  // With no folder the line is dropped without an exception, and the folder is not created on the
  // way.
  hapticfeed::writeLog("lost");
  EXPECT_FALSE(std::filesystem::exists("Tallowmere"));

  std::filesystem::create_directory("Tallowmere");
  hapticfeed::writeLog("first");
  // The next write must start a new file at the same path, so a file kept open between writes
  // would fail here.
  std::filesystem::remove("Tallowmere/Log.log");
  hapticfeed::writeLog("after removal");
  EXPECT_EQ(readFile("Tallowmere/Log.log"), "[5/1/2024 9:3:7] after removal\n");
}

TEST_F(PluginTest, DefaultClockIsTheLocalTimeNow) {
  const std::time_t before = std::time(nullptr);
  const std::tm now = hapticfeed::currentLocalTime();
  // mktime takes a non-const pointer and may normalise the fields, so it works on a copy.
  std::tm copy = now;
  const std::time_t back = std::mktime(&copy);
  // mktime returns whole seconds like std::time, so the result must lie between the readings taken
  // before and after, both ends included.
  EXPECT_GE(back, before);
  EXPECT_LE(back, std::time(nullptr));
}

struct EscapeCase {
  std::string input;
  std::string shown;
};

class EscapeForLogTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForLogTest, ControlAndInvalidBytesAsHexEverythingElseAsIs) {
  EXPECT_EQ(hapticfeed::escapeForLog(GetParam().input), GetParam().shown);
}

// The explicit length of 3 keeps the NUL, at which a plain literal would end. The three bytes E2
// 80 A6 form a complete character and pass unchanged, while E2 80 without the last byte is shown
// byte by byte as hex.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeForLogTest,
    ::testing::Values(EscapeCase{"HealthIndication = on", "HealthIndication = on"},
                      EscapeCase{std::string("a\0b", 3), "a\\x00b"},
                      EscapeCase{"tab\there\r\n\x7F", "tab\\x09here\\x0D\\x0A\\x7F"},
                      EscapeCase{"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAE",
                                 "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAE"},
                      EscapeCase{"\xFF\xFE", "\\xFF\\xFE"},
                      EscapeCase{"cut \xE2\x80", "cut \\xE2\\x80"},   // sequence cut short
                      EscapeCase{"\xC0\xAF", "\\xC0\\xAF"},           // overlong "/"
                      EscapeCase{"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
                      EscapeCase{"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}));  // past U+10FFFF

}  // namespace
}  // namespace plugin_test
