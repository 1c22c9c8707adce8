/*
 * Checks the scenario parser and the frame trace format by feeding them short texts and comparing
 * the parsed result. Clause tests look at the game state a step holds, timeline tests at frame
 * counts, expectations and reload marks, and error tests at the message of the thrown
 * ScenarioError. The shipped scenario files are loaded as well. The trace tests go both ways,
 * writing with quote_bytes or TraceWriter and reading back with unquote_bytes or parse_trace.
 */
#include "scenario.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "frame_trace.hpp"

namespace {

using sim::GameState;
using sim::parse_scenario;
using sim::ScenarioError;

// Looks the expected hash up in the simulator's own table, so no hash is spelled out here. The
// name must be in that table, as the result is used without a check.
std::uint32_t weapon(std::string_view name) {
  return sim::find_weapon(name)->hash;
}

struct ClauseCase {
  const char* clause;
  std::function<bool(const GameState&)> holds;
};

TEST(ScenarioClauses, EachClauseSetsWhatItNames) {
  // Holding nothing and being unarmed are the same state, the hash of "unarmed", while operating
  // nothing is a plain 0. A target clause must set has_target along with the kind, and both
  // wordings for lost control clear the same flag.
  const ClauseCase cases[] = {
      {"holding revolver_cattleman",
       [](const GameState& s) { return s.weapon_in_hand == weapon("revolver_cattleman"); }},
      {"holding nothing", [](const GameState& s) { return s.weapon_in_hand == weapon("unarmed"); }},
      {"unarmed", [](const GameState& s) { return s.weapon_in_hand == weapon("unarmed"); }},
      {"operating turret_gatling",
       [](const GameState& s) { return s.operated_weapon == weapon("turret_gatling"); }},
      {"operating nothing", [](const GameState& s) { return s.operated_weapon == 0; }},
      {"health 75 of 150",
       [](const GameState& s) {
         return s.character.health == 75 && s.character.max_health == 150;
       }},
      {"stamina 30.5 of 120",
       [](const GameState& s) {
         // Exact comparison works because 30.5 and 120 have exact binary forms.
         return s.character.stamina == 30.5F && s.character.max_stamina == 120.0F;
       }},
      {"mount stamina 25 of 100",
       [](const GameState& s) {
         return s.mount.stamina == 25.0F && s.mount.max_stamina == 100.0F;
       }},
      {"target health 300 of 400",
       [](const GameState& s) { return s.target.health == 300 && s.target.max_health == 400; }},
      {"weapon wear 0.37", [](const GameState& s) { return s.weapon_wear == 0.37F; }},
      {"target horse",
       [](const GameState& s) { return s.has_target && s.target.is_horse && s.target.model != 0; }},
      {"target person", [](const GameState& s) { return s.has_target && !s.target.is_horse; }},
      {"no target", [](const GameState& s) { return !s.has_target; }},
      {"aiming", [](const GameState& s) { return s.aiming; }},
      {"weapon ready", [](const GameState& s) { return s.weapon_ready; }},
      {"reloading", [](const GameState& s) { return s.reloading; }},
      {"grappling", [](const GameState& s) { return s.grappling; }},
      {"grappled", [](const GameState& s) { return s.grappled; }},
      {"in melee", [](const GameState& s) { return s.in_melee; }},
      {"shooting", [](const GameState& s) { return s.shooting; }},
      {"riding", [](const GameState& s) { return s.riding; }},
      {"lasso on target", [](const GameState& s) { return s.lasso_has_target; }},
      {"menu open", [](const GameState& s) { return s.menu_open; }},
      {"dead", [](const GameState& s) { return s.dead; }},
      {"no control", [](const GameState& s) { return !s.has_control; }},
      {"not in control", [](const GameState& s) { return !s.has_control; }},
      {"health core overpowered",
       [](const GameState& s) { return s.character.health_core_overpowered; }},
      {"target health core overpowered",
       [](const GameState& s) { return s.target.health_core_overpowered; }},
  };
  for (const ClauseCase& c : cases) {
    const auto scenario = parse_scenario(std::string("1 frame: ") + c.clause);
    EXPECT_TRUE(c.holds(scenario.steps.at(0).state)) << c.clause;
  }
}

// State carries over from step to step, so the health and weapon of the start line are still there
// in later steps that do not name them. Switches stay on until undone, by "not" or by an opposite
// word such as "menu closed" or "alive".
TEST(ScenarioClauses, StepsChangeOnlyWhatTheyNameAndNotUndoesASwitch) {
  const auto scenario = parse_scenario(
      "frame rate 60\n"
      "start: health 75 of 150, holding revolver_cattleman\n"
      "1 frame: aiming, menu open\n"
      "2 frames: not aiming, menu closed, dead\n"
      "3 frames: alive\n");
  ASSERT_EQ(scenario.steps.size(), 4U);
  // The start line takes a place in steps with no frames of its own, so the timed steps begin at
  // index 1 and the total is 0 + 1 + 2 + 3 = 6.
  EXPECT_EQ(scenario.steps[0].frames, 0);
  const GameState& aiming = scenario.steps[1].state;
  EXPECT_TRUE(aiming.aiming && aiming.menu_open);
  EXPECT_EQ(aiming.character.health, 75);
  EXPECT_EQ(aiming.weapon_in_hand, weapon("revolver_cattleman"));
  const GameState& dead = scenario.steps[2].state;
  EXPECT_FALSE(dead.aiming || dead.menu_open);
  EXPECT_TRUE(dead.dead);
  EXPECT_EQ(dead.weapon_in_hand, weapon("revolver_cattleman"));
  EXPECT_FALSE(scenario.steps[3].state.dead);
  EXPECT_EQ(scenario.total_frames(), 6);
}

TEST(ScenarioTimeline, DurationsInFramesOrSecondsAtTheFrameRate) {
  // Seconds are multiplied by the frame rate and rounded, not cut off: 1.25 * 60 = 75, and 0.01 *
  // 60 = 0.6 gives 1. The colon may be left out when no clause follows.
  const struct {
    const char* line;
    std::int64_t frames;
  } cases[] = {{"1 frame:", 1},   {"12 frames:", 12},    {"2 s:", 120},  {"0.5 sec:", 30},
               {"1 second:", 60}, {"1.25 seconds:", 75}, {"0.01 s:", 1}, {"3 frames", 3}};
  for (const auto& c : cases) {
    const auto scenario = parse_scenario(std::string("frame rate 60\n") + c.line);
    EXPECT_EQ(scenario.steps.at(0).frames, c.frames) << c.line;
  }
}

TEST(ScenarioTimeline, ExpectationsCommentsAndReloads) {
  const auto scenario = parse_scenario(
      "# a comment line\n"
      "\n"
      "  2 frames: aiming   # aiming down the sights\r\n"
      "expect: MODE=GUN_COCK, LEFT_TRIGGER_MODE=1\n"
      "expect: HEALTH=0.500000\n"
      "reload scripts\n"
      "1 frame\n");
  ASSERT_EQ(scenario.frame_rate, 30);
  ASSERT_EQ(scenario.steps.size(), 2U);
  // Comment and blank lines still count, so the number matches what an editor shows.
  EXPECT_EQ(scenario.steps[0].line, 3);
  EXPECT_EQ(scenario.steps[0].text, "aiming");
  // Both expect lines add to the step before them, in the order written, and the values stay text.
  const std::vector<std::pair<std::string, std::string>> expect = {
      {"MODE", "GUN_COCK"}, {"LEFT_TRIGGER_MODE", "1"}, {"HEALTH", "0.500000"}};
  EXPECT_EQ(scenario.steps[0].expect, expect);
  // The reload belongs to the step after it, not to the one before.
  EXPECT_FALSE(scenario.steps[0].reload_scripts);
  EXPECT_TRUE(scenario.steps[1].reload_scripts);
}

// Messages are matched as a part of what(), so an entry may stop short of the full text. The last
// two faults show only at the end of the text and are listed without a line number. At the default
// 30 frames a second, 0.001 s is 0.03 of a frame, which rounds to 0 and is refused.
TEST(ScenarioErrors, NameTheLineAndTheFault) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1 s: holding a_banjo", "line 1: unknown weapon \"a_banjo\""},
      {"\n1 s: flying", "line 2: unknown game state \"flying\""},
      {"1 s: not flying", "line 1: unknown switch \"flying\""},
      {"1 s: health 75", "line 1: expected \"<number> of <number>\", found \"75\""},
      {"1 s: stamina lots of 120", "line 1: expected \"<number> of <number>\""},
      {"1 s: weapon wear rusty", "line 1: weapon wear is a number"},
      {"soon: aiming", "line 1: expected a duration"},
      {"1.5 frames: aiming", "line 1: expected a duration"},
      {"0 frames: aiming", "line 1: a step lasts at least one frame"},
      {"0.001 s: aiming", "line 1: a step lasts at least one frame"},
      {"frame rate 0", "line 1: frame rate is a whole number 1 to 1000"},
      {"frame rate 30\nframe rate 60\n1 s", "line 2: the frame rate is given once"},
      {"1 s\nframe rate 60", "line 2: the frame rate is given once"},
      {"expect: MODE=OFF\n1 s", "line 1: an expectation follows a step that lasts"},
      {"1 s\nexpect: COLOUR=red", "line 2: expected <status key>=<value>, found \"COLOUR=red\""},
      {"1 s\nexpect: MODE", "line 2: expected <status key>=<value>"},
      {"1 s\nstart: aiming", "line 2: \"start:\" comes before the first step"},
      {"1 s\nreload scripts", "\"reload scripts\" must be followed by a step"},
      {"# nothing\nstart: aiming", "the scenario has no step that lasts"},
  };
  for (const auto& c : cases) {
    // Only ScenarioError is caught; an exception of another type leaves the loop and fails the
    // test.
    try {
      parse_scenario(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.text << " gave: " << error.what();
    }
  }
}

TEST(ScenarioFiles, EveryShippedScenarioReads) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SIM_SCENARIO_DIR)) {
    if (entry.path().extension() != ".scenario") continue;
    ++files;
    EXPECT_NO_THROW(sim::load_scenario(entry.path())) << entry.path();
  }
  // A folder without scenarios would otherwise pass without reading anything.
  EXPECT_GT(files, 0);
  const auto demo = sim::load_scenario(std::filesystem::path(SIM_SCENARIO_DIR) / "demo.scenario");
  // The cast keeps the fraction, so a length just over 40 s cannot be cut down to 40.
  const double seconds = static_cast<double>(demo.total_frames()) / demo.frame_rate;
  EXPECT_GE(seconds, 30.0);
  EXPECT_LE(seconds, 40.0);
}

TEST(ScenarioFiles, MissingFileIsAScenarioError) {
  // Same type as a parse fault, so a caller can handle both in one place.
  EXPECT_THROW(sim::load_scenario("/nonexistent/none.scenario"), ScenarioError);
}

TEST(FrameTrace, BytesSurviveQuoting) {
  // The sample that begins with a zero byte needs its explicit length, as that byte would
  // otherwise end the string at once.
  const std::string samples[] = {"", "MODE=OFF\r\nHEALTH=1.000000", "a \"quoted\" \\ path\t",
                                 std::string("\0\x01\x7F\x80\xFF", 5), "LEFT_TRIGGER_MODE= 2"};
  for (const std::string& bytes : samples) {
    const std::string quoted = sim::quote_bytes(bytes);
    // A trace has one record per line, so a raw line end inside the quotes would split the record.
    EXPECT_EQ(quoted.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(sim::unquote_bytes(quoted), bytes) << quoted;
  }
  EXPECT_EQ(sim::quote_bytes("A\r\nB"), "\"A\\r\\nB\"");
  // In turn: nothing, a lone quote, no quotes, an unknown escape, one hex digit where two belong,
  // digits that are not hex, and a quote before the end.
  for (const char* broken :
       {"", "\"", "unquoted", "\"\\q\"", "\"\\x4\"", "\"\\xZZ\"", "\"a\"b\""}) {
    EXPECT_FALSE(sim::unquote_bytes(broken).has_value()) << broken;
  }
}

TEST(FrameTrace, WrittenTraceReadsBack) {
  std::ostringstream text;
  sim::TraceWriter writer(text);
  writer.comment("a run");
  writer.registration(0, "ok");
  writer.wait(0, 500);
  writer.file(0, std::nullopt);
  writer.wait(1, 0);
  writer.notice(1, "Fatal: x, check the logs for more info.");
  writer.file(1, std::string("MODE=OFF\r\nX"));
  writer.script_ended(1);
  writer.unregistration(2, "foreign-module");
  writer.end(2, 2, 1, 0);

  const sim::Trace trace = sim::parse_trace(text.str());
  // The unregistration and end records carry frame number 2 but add no third frame.
  ASSERT_EQ(trace.frames.size(), 2U);
  EXPECT_EQ(trace.waits(), (std::vector<std::uint32_t>{500, 0}));
  EXPECT_FALSE(trace.frames[0].file.has_value());
  EXPECT_EQ(trace.frames[1].file, "MODE=OFF\r\nX");
  EXPECT_EQ(trace.frames[1].notices,
            std::vector<std::string>{"Fatal: x, check the logs for more info."});
  EXPECT_TRUE(trace.frames[1].script_ended);
  EXPECT_EQ(trace.registrations, (std::vector<std::pair<std::int64_t, std::string>>{{0, "ok"}}));
  EXPECT_EQ(trace.unregistrations.at(0).second, "foreign-module");
  ASSERT_TRUE(trace.end.has_value());
  EXPECT_EQ(trace.end->at("frames"), 2);
  EXPECT_EQ(trace.end->at("unknown_natives"), 1);

  // A frame number that is no number, an unknown record word and an unclosed quote must each stop
  // the reading.
  EXPECT_THROW(sim::parse_trace("wait x 0\n"), std::runtime_error);
  EXPECT_THROW(sim::parse_trace("paint 3 red\n"), std::runtime_error);
  EXPECT_THROW(sim::parse_trace("file 3 \"open\n"), std::runtime_error);
}

}  // namespace
