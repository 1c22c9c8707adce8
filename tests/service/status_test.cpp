#include "status.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"

namespace {

using Lines = std::vector<std::string>;

TEST(ParseInput, DefaultsThenLinesInOrder) {
  LogCapture capture;
  const StatusMap params =
      parse_input(capture.log, {"MODE = GUN_MANUAL ", "STIFFNESS=0.5\r", "HEALTH=0.25",
                                "HEALTH=0.75", "Other=x", "LEFT_TRIGGER_MODE= 2"});
  EXPECT_EQ(params, (StatusMap{{"MODE", "GUN_MANUAL"},
                               {"STIFFNESS", "0.5"},
                               {"HEALTH", "0.75"},
                               {"PULSE_RATE", "0"},
                               {"HEALTH_OVERPOWERED", "0"},
                               {"LEFT_TRIGGER_MODE", "2"},
                               {"Other", "x"}}));
  EXPECT_TRUE(capture.lines().empty());
}

TEST(ParseInput, NoLinesGiveTheDefaults) {
  LogCapture capture;
  EXPECT_EQ(parse_input(capture.log, {}), (StatusMap{{"PULSE_RATE", "0"},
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
    LogCapture capture;
    parse_input(capture.log, c.lines);
    EXPECT_EQ(capture.lines(), c.log);
  }
}

TEST(ParseInput, ABadLineIsSkippedAndTheRestIsRead) {
  LogCapture capture;
  const StatusMap params = parse_input(capture.log, {"MODE=a=b", "HEALTH=0.5"});
  EXPECT_EQ(params.count("MODE"), 0u);
  EXPECT_EQ(params.at("HEALTH"), "0.5");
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
