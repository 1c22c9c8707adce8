#include "driver/answer_policy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A second-by-second world: another program writes to the pad in the seconds `writes` says, over
// whatever the pad showed, turning the triggers off when `triggers` says so. padrelay looks once a
// second, as its echo watch sees the pad: another program's report is news when padrelay wrote
// since the last look, or that look showed padrelay's own; the triggers differ until an answer
// puts them back. What padrelay answered, and what it said, second by second.
struct Played {
  std::vector<int> light_bar;
  std::vector<int> triggers;
  std::vector<int> light_bar_started;
  std::vector<std::pair<int, TriggerNote>> trigger_notes;
  std::vector<int> contested;  // the seconds triggers_contested() held after the look
};

Played play(const std::function<bool(int)>& writes, bool triggers, int seconds) {
  AnswerPolicy policy;
  const Clock::TimePoint start{};
  Played run;
  bool shows_ours = true;
  bool triggers_ours = true;
  bool last_look_foreign = false;
  bool wrote = false;  // padrelay wrote since the last look
  for (int second = 0; second < seconds; ++second) {
    if (writes(second)) {
      shows_ours = false;
      if (triggers) triggers_ours = false;
    }
    const bool foreign = !shows_ours;
    const PadLook look{foreign, foreign && (!last_look_foreign || wrote), !triggers_ours};
    last_look_foreign = foreign;
    wrote = false;
    const AnswerDecision decision = policy.look(start + std::chrono::seconds(second), look, true);
    if (decision.answer.has(PadPart::LightBarColour)) run.light_bar.push_back(second);
    if (decision.answer.has(PadPart::RightTrigger)) {
      EXPECT_TRUE(decision.answer.has(PadPart::LeftTrigger)) << "second " << second;
      run.triggers.push_back(second);
      triggers_ours = true;
    }
    if (!decision.answer.empty()) {
      shows_ours = true;
      wrote = true;
    }
    if (decision.light_bar_started) run.light_bar_started.push_back(second);
    if (decision.triggers != TriggerNote::None) {
      run.trigger_notes.emplace_back(second, decision.triggers);
    }
    if (policy.triggers_contested()) run.contested.push_back(second);
  }
  return run;
}

std::vector<int> range(int from, int to) {
  std::vector<int> seconds;
  for (int second = from; second < to; ++second) seconds.push_back(second);
  return seconds;
}

// The light bar is answered at once on the first report of a spell, then at most once a minute
// while reports go on, never stopped; the triggers once on evidence of a change, then after
// doubling pauses, then not at all until the other program has been quiet.
TEST(AnswerPolicy, AnswersByWhatTheEvidenceShows) {
  using N = TriggerNote;
  struct Case {
    std::string name;
    std::function<bool(int)> writes;
    bool triggers;
    int seconds;
    std::vector<int> light_bar;
    std::vector<int> triggers_answered;
    std::vector<int> light_bar_started;
    std::vector<std::pair<int, TriggerNote>> trigger_notes;
    std::vector<int> contested;
  };
  const auto every_second_until = [](int end) {
    return [end](int second) { return second < end; };
  };
  const std::vector<Case> cases = {
      {"no other program", [](int) { return false; }, false, 300, {}, {}, {}, {}, {}},
      {"Steam's burst at connect: one light-bar answer",
       [](int second) { return second == 3; },
       false,
       120,
       {3},
       {},
       {3},
       {},
       {}},
      {"Steam again after a quiet spell: answered at once and said again",
       [](int second) { return second == 3 || second == 200; },
       false,
       300,
       {3, 200},
       {},
       {3, 200},
       {},
       {}},
      {"Steam again within the spell: put back at the minute",
       [](int second) { return second == 3 || second == 20; },
       false,
       300,
       {3, 63},
       {},
       {3},
       {},
       {}},
      // Rumble changes no trigger: the light bar goes back at once, then once a minute while the
      // reports go on; the spell ends a minute after they stop.
      {"ten minutes of rumble",
       every_second_until(600),
       false,
       900,
       {0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600},
       {},
       {0},
       {},
       {}},
      // A remapper turning the triggers off: answered at once, then after pauses of 1, 2, 4 and 8
      // s; the sixth time in three minutes is not answered, said once. The light bar's answers
      // each minute show the remapper still writing; a minute after it stopped, one answer puts
      // the triggers back.
      {"a remapper turning the triggers off until second 200",
       every_second_until(200),
       true,
       320,
       {0, 60, 120, 180, 240},
       {0, 1, 3, 7, 15, 241},
       {0},
       {{0, N::Started}, {31, N::Stopped}},
       range(31, 242)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played run = play(c.writes, c.triggers, c.seconds);
    EXPECT_EQ(run.light_bar, c.light_bar);
    EXPECT_EQ(run.triggers, c.triggers_answered);
    EXPECT_EQ(run.light_bar_started, c.light_bar_started);
    EXPECT_EQ(run.trigger_notes, c.trigger_notes);
    EXPECT_EQ(run.contested, c.contested);
  }
}

// A look that shows another program's report with no news (padrelay wrote nothing since) is the
// evidence of before: answered only when the pause is over, and never counted as news. Evidence
// is no light-bar answer while padrelay has no colour of its own to put back.
TEST(AnswerPolicy, OldEvidenceWaitsForThePause) {
  AnswerPolicy policy;
  const Clock::TimePoint start{};
  const PadParts kColour{PadPart::LightBarColour};
  const PadLook fresh{true, true, false};
  const PadLook stale{true, false, false};
  EXPECT_EQ(policy.look(start, fresh, true), (AnswerDecision{kColour, TriggerNote::None, true}));
  EXPECT_EQ(policy.look(start + 1s, fresh, true), AnswerDecision{});
  EXPECT_EQ(policy.look(start + 30s, stale, true), AnswerDecision{});
  EXPECT_EQ(policy.look(start + 60s, stale, true),
            (AnswerDecision{kColour, TriggerNote::None, false}));
  EXPECT_EQ(policy.look(start + 61s, stale, true), AnswerDecision{}) << "answered already";

  AnswerPolicy colourless;
  EXPECT_EQ(colourless.look(start, fresh, false), AnswerDecision{});
  EXPECT_EQ(colourless.look(start + 2min, stale, false), AnswerDecision{});
}

}  // namespace
