#include "status.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "log_capture.hpp"

namespace {

using Lines = std::vector<std::string>;

// A log and the parse messages of one relay, on a clock the test moves.
struct Parser {
  LogCapture capture;
  std::chrono::steady_clock::time_point now{};
  ParseMessages messages{capture.log, [this] { return now; }};

  StatusMap parse(const Lines& lines) { return parse_input(messages, lines); }
};

TEST(ParseInput, DefaultsThenLinesInOrder) {
  Parser parser;
  const StatusMap params = parser.parse({"MODE = GUN_MANUAL ", "STIFFNESS=0.5\r", "HEALTH=0.25",
                                         "HEALTH=0.75", "Other=x", "LEFT_TRIGGER_MODE= 2"});
  EXPECT_EQ(params, (StatusMap{{"MODE", "GUN_MANUAL"},
                               {"STIFFNESS", "0.5"},
                               {"HEALTH", "0.75"},
                               {"PULSE_RATE", "0"},
                               {"HEALTH_OVERPOWERED", "0"},
                               {"LEFT_TRIGGER_MODE", "2"},
                               {"Other", "x"}}));
  EXPECT_TRUE(parser.capture.lines().empty());
}

TEST(ParseInput, NoLinesGiveTheDefaults) {
  Parser parser;
  EXPECT_EQ(parser.parse({}), (StatusMap{{"PULSE_RATE", "0"},
                                         {"HEALTH", "1"},
                                         {"LEFT_TRIGGER_MODE", "1"},
                                         {"HEALTH_OVERPOWERED", "0"}}));
}

TEST(ParseInput, BadLinesAreLoggedWithTheCountOfStoredLines) {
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
  const StatusMap params = parser.parse({"MODE=a=b", "HEALTH=0.5"});
  EXPECT_EQ(params.count("MODE"), 0u);
  EXPECT_EQ(params.at("HEALTH"), "0.5");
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
  EXPECT_EQ(parser.capture.lines().size(), 8U);
  EXPECT_EQ(parser.capture.lines()[4], second);
  for (int pass = 0; pass < 1000; ++pass) {
    parser.now += std::chrono::milliseconds(10);
    parser.parse(pass % 2 == 0 ? many : other);
  }
  EXPECT_EQ(parser.capture.lines().size(), 8U) << "contents already logged are only counted";

  parser.now += std::chrono::seconds(51);
  parser.parse(many);
  ASSERT_EQ(parser.capture.lines().size(), 9U);
  EXPECT_EQ(parser.capture.lines().back(),
            "failed to parse input in 1000 more passes in the last minute");
  parser.parse(other);
  parser.parse({"MODE=OFF"});
  ASSERT_EQ(parser.capture.lines().size(), 10U);
  EXPECT_EQ(parser.capture.lines().back(),
            "input file parses again; 2 more passes with bad lines were not logged one by one");

  // After a clean parse a bad content is news again, within the few contents a minute.
  parser.now += std::chrono::minutes(1);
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
  parser.now += std::chrono::minutes(1);
  parser.parse(Lines(200, "bad"));
  ASSERT_EQ(parser.capture.lines().size(), 11U) << "a new minute: the count, then a new content";
  EXPECT_EQ(parser.capture.lines()[6],
            "failed to parse input in 97 more passes in the last minute");
}

TEST(Clamping, HealthPulseRateAndOverpowered) {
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
    const StatusMap params{{"HEALTH", c.value}, {"PULSE_RATE", c.value}};
    EXPECT_DOUBLE_EQ(read_health(params), c.health) << c.value;
    EXPECT_DOUBLE_EQ(read_pulse_rate(params), c.rate) << c.value;
  }
  EXPECT_DOUBLE_EQ(read_health({}), 1.0);
  EXPECT_DOUBLE_EQ(read_pulse_rate({}), 0.0);

  for (const char* value : {"1.0", "01", "true", " 1", "0", ""}) {
    EXPECT_FALSE(read_overpowered({{"HEALTH_OVERPOWERED", value}})) << value;
  }
  EXPECT_TRUE(read_overpowered({{"HEALTH_OVERPOWERED", "1"}}));
}

}  // namespace
