/*
 * Checks how the text of a status file becomes a Status, and what is logged about lines that
 * cannot be read. Parser stands for one relay: each parse call is one pass, which joins the lines,
 * decodes them and reports the bad ones at the manual clock's time. ParseMessages remembers
 * contents and counts between passes, so the decoding tables take a new Parser per case, while the
 * tests of the messages keep one Parser and move its clock.
 */
#include "status/status.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

#include "console/parse_messages.hpp"
#include "log_capture.hpp"
#include "manual_clock.hpp"

namespace {

using Lines = std::vector<std::string>;

// A log and the parse messages of one relay, on a clock the test moves.
struct Parser {
  LogCapture capture;
  ManualClock clock;
  ParseMessages messages{capture.log};

  // Reports a pass without bad lines too: that is how ParseMessages learns that the file parses
  // again and can close its count.
  Status parse(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) (text += line) += '\n';
    DecodedStatus decoded = decode_status(text);
    messages.report(decoded.bad_lines, clock.now());
    return decoded.status;
  }
};

// The problem text comes last here, unlike in Status, so that it can default to empty, as it is
// for a readable STIFFNESS.
Status status(std::optional<Mode> mode, LeftTriggerMode left, std::optional<double> stiffness,
              double health, double rate, bool overpowered, std::string stiffness_problem = {}) {
  return {mode, left, stiffness, std::move(stiffness_problem), health, rate, overpowered};
}

// Keys and values are trimmed; of a key given twice the last counts; the texts are compared
// exactly, and unknown keys are skipped.
TEST(DecodeStatus, ValuesFromTheLinesOverTheDefaults) {
  // An unknown text still counts as a MODE: gun_manual gives Mode::Other, while no MODE line gives
  // nullopt. LEFT_TRIGGER_MODE has no such distinction, so 02 falls back to Rigid just like a
  // missing key.
  const struct {
    const char* name;
    Lines lines;
    Status decoded;
  } cases[] = {
      {"trimmed, last wins",
       {"MODE = GUN_MANUAL ", "STIFFNESS=0.5\r", "HEALTH=0.25", "HEALTH=0.75", "Other=x",
        "LEFT_TRIGGER_MODE= 2"},
       status(Mode::GunManual, LeftTriggerMode::RigidAB, 0.5, 0.75, 0.0, false)},
      {"no lines: the defaults",
       {},
       status(std::nullopt, LeftTriggerMode::Rigid, std::nullopt, 1.0, 0.0, false,
              "the status has no STIFFNESS")},
      {"texts compared exactly",
       {"MODE=gun_manual", "LEFT_TRIGGER_MODE=02", "STIFFNESS=x"},
       status(Mode::Other, LeftTriggerMode::Rigid, std::nullopt, 1.0, 0.0, false,
              "STIFFNESS is not a number: x")},
      {"the other keys",
       {"MODE=GUN_AUTOMATIC_PREPARE", "LEFT_TRIGGER_MODE=0", "HEALTH_OVERPOWERED=1",
        "PULSE_RATE=1.5", "STIFFNESS=-0.25"},
       status(Mode::GunAutomaticPrepare, LeftTriggerMode::Off, -0.25, 1.0, 1.5, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parser parser;
    EXPECT_TRUE(parser.parse(c.lines) == c.decoded);
    // An unusable value does not make a bad line: STIFFNESS=x logs nothing, and its problem text
    // travels in the Status instead.
    EXPECT_TRUE(parser.capture.lines().empty());
  }
  const std::pair<const char*, Mode> modes[] = {
      {"OFF", Mode::Off},
      {"RELOAD", Mode::Reload},
      {"GRAPPLE", Mode::Grapple},
      {"MELEE", Mode::Melee},
      {"FISHING_ROD", Mode::FishingRod},
      {"THROWABLE", Mode::Throwable},
      {"LASSO_ATTACHED", Mode::LassoAttached},
      {"GUN_MANUAL", Mode::GunManual},
      {"GUN_COCK", Mode::GunCock},
      {"CANNON", Mode::Cannon},
      {"GUN_AUTOMATIC", Mode::GunAutomatic},
      {"GUN_AUTOMATIC_PREPARE", Mode::GunAutomaticPrepare},
  };
  for (const auto& [text, mode] : modes) {
    Parser parser;
    EXPECT_EQ(parser.parse({std::string("MODE=") + text}).mode, mode) << text;
  }
}

TEST(ParseInput, BadLinesAreLoggedWithTheCountOfStoredLines) {
  // The number logged is how many good lines came before, not the position in the file. In the
  // second row "more garbage" is the fourth line but gets 2, for MODE=OFF and HEALTH=1. Bad lines
  // do not raise it, so "a" and "b=c=d" both get 0.
  const struct {
    const char* name;
    Lines lines;
    Lines log;
  } cases[] = {
      {"a line end only", {""}, {"failed to parse input on line: 0, error: the line has no \"=\""}},
      {"two bad lines among good ones",
       {"MODE=OFF", "garbage", "HEALTH=1", "more garbage"},
       {"failed to parse input on line: 1, error: the line has no \"=\"",
        "failed to parse input on line: 2, error: the line has no \"=\""}},
      {"a run of bad lines repeats the count",
       {"a", "b=c=d", "MODE=OFF"},
       {"failed to parse input on line: 0, error: the line has no \"=\"",
        "failed to parse input on line: 0, error: the line has 2 \"=\" where one was expected"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Parser parser;
    parser.parse(c.lines);
    EXPECT_EQ(parser.capture.lines(), c.log);
  }
}

TEST(ParseInput, ABadLineIsSkippedAndTheRestIsRead) {
  Parser parser;
  const Status decoded = parser.parse({"MODE=a=b", "HEALTH=0.5"});
  // The line is dropped whole, not split at its first "=", so the mode is unset rather than
  // Mode::Other.
  EXPECT_EQ(decoded.mode, std::nullopt);
  EXPECT_DOUBLE_EQ(decoded.health, 0.5);
}

// Bad lines rewritten with alternating content on every pass must not fill the disk: a few lines
// per content, a count once a minute, and a word when the file parses again.
TEST(ParseMessages, StayFewHoweverOftenBadContentComes) {
  Parser parser;
  const Lines many(10, "bad");
  Lines other = many;
  other[0] = "MODE=OFF";
  const std::string first = "failed to parse input on line: 0, error: the line has no \"=\"";
  const std::string second = "failed to parse input on line: 1, error: the line has no \"=\"";

  parser.parse(many);
  EXPECT_EQ(parser.capture.lines(), (Lines{first, first, first, "... and 7 more"}));
  parser.parse(other);  // another content: logged too
  // Nine bad lines this time: three messages and one line for the other six, on top of the first
  // four.
  EXPECT_EQ(parser.capture.lines().size(), 8U);
  EXPECT_EQ(parser.capture.lines()[4], second);
  for (int pass = 0; pass < 1000; ++pass) {
    parser.clock.advance(std::chrono::milliseconds(10));
    parser.parse(pass % 2 == 0 ? many : other);
  }
  EXPECT_EQ(parser.capture.lines().size(), 8U) << "contents already logged are only counted";

  // The loop took 10 s, so this pass comes 61 s after the first and the count is due. It covers
  // the loop's 1000 passes but not the pass that brings it out, which opens the next count.
  parser.clock.advance(std::chrono::seconds(51));
  parser.parse(many);
  ASSERT_EQ(parser.capture.lines().size(), 9U);
  EXPECT_EQ(parser.capture.lines().back(),
            "failed to parse input in 1000 more passes in the last minute");
  parser.parse(other);
  // The 2 are the pass at 61 s and the one just before this. A clean pass reports them at once,
  // without waiting for the minute to end.
  parser.parse({"MODE=OFF"});
  ASSERT_EQ(parser.capture.lines().size(), 10U);
  EXPECT_EQ(parser.capture.lines().back(),
            "input file parses again; 2 more passes with bad lines were not logged one by one");

  // After a clean parse a bad content is news again, within the few contents a minute.
  parser.clock.advance(std::chrono::minutes(1));
  parser.parse({"bad"});
  EXPECT_EQ(parser.capture.lines().back(), first);
}

TEST(ParseMessages, ManyDistinctContentsAreCountedBeyondAFewAMinute) {
  Parser parser;
  for (int content = 0; content < 100; ++content) {
    parser.parse(Lines(static_cast<std::size_t>(content + 1), "bad"));
  }
  const auto lines = parser.capture.lines();
  // Contents of 1, 2 and 3 bad lines; then only counted.
  EXPECT_EQ(lines.size(), 6U);
  parser.clock.advance(std::chrono::minutes(1));
  parser.parse(Lines(200, "bad"));
  // The 6 old lines, one count for the 97 contents held back, then three messages and one line for
  // the other 197: 11.
  ASSERT_EQ(parser.capture.lines().size(), 11U) << "a new minute: the count, then a new content";
  EXPECT_EQ(parser.capture.lines()[6],
            "failed to parse input in 97 more passes in the last minute");
}

TEST(Clamping, HealthPulseRateAndOverpowered) {
  // HEALTH is held to 0..1. PULSE_RATE is 0 for zero and below, otherwise held to 0.2..2: 0.05
  // rises to 0.2 and 5 drops to 2. What is no number gives the defaults 1 and 0, so inf yields a
  // rate of 0, while 1e308 is a number and is clamped to 2.
  const struct {
    const char* value;
    double health;
    double rate;
  } cases[] = {
      {"1.7", 1.0, 1.7},       {"-3", 0.0, 0.0},  {"0.5", 0.5, 0.5}, {"0", 0.0, 0.0},
      {"0.05", 0.05, 0.2},     {"5", 1.0, 2.0},   {"-1", 0.0, 0.0},  {"abc", 1.0, 0.0},
      {"nan", 1.0, 0.0},       {"inf", 1.0, 0.0}, {"", 1.0, 0.0},    {"1e308", 1.0, 2.0},
      {"1e-300", 1e-300, 0.2},
  };
  for (const auto& c : cases) {
    Parser parser;
    const Status decoded =
        parser.parse({std::string("HEALTH=") + c.value, std::string("PULSE_RATE=") + c.value});
    EXPECT_DOUBLE_EQ(decoded.health, c.health) << c.value;
    EXPECT_DOUBLE_EQ(decoded.pulse_rate, c.rate) << c.value;
  }
  // The flag is compared as text: 1.0, 01 and +1 all equal one, yet do not set it.
  for (const char* value : {"1.0", "01", "true", "+1", "0", ""}) {
    Parser parser;
    EXPECT_FALSE(parser.parse({std::string("HEALTH_OVERPOWERED=") + value}).overpowered) << value;
  }
  Parser parser;
  EXPECT_TRUE(parser.parse({"HEALTH_OVERPOWERED=1"}).overpowered);
}

}  // namespace
