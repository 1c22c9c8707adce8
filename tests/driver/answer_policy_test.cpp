#include "driver/answer_policy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A second-by-second world: another program writes to the pad in the seconds `writes` says, over
// whatever the pad showed; padrelay looks once a second, and an answer puts its own report back
// until the other program writes again. What padrelay answered, and what it said, second by second.
struct Played {
  std::vector<int> answers;
  std::vector<std::pair<int, AnswerNote>> notes;
  std::vector<int> contested;  // the seconds triggers_contested() held after the look
};

Played play(const std::function<bool(int)>& writes, bool triggers, int seconds) {
  AnswerPolicy policy;
  const Clock::TimePoint start{};
  Played run;
  bool shows_ours = true;
  bool overwritten = false;  // another program wrote over padrelay's report since the last look
  for (int second = 0; second < seconds; ++second) {
    if (writes(second)) {
      if (shows_ours) overwritten = true;
      shows_ours = false;
    }
    const PadLook look{!shows_ours, overwritten, !shows_ours && triggers};
    overwritten = false;
    const AnswerDecision decision = policy.look(start + std::chrono::seconds(second), look);
    if (decision.answer.light_bar) {
      EXPECT_EQ(decision.answer.triggers, triggers) << "second " << second;
      run.answers.push_back(second);
      shows_ours = true;
    } else {
      EXPECT_FALSE(decision.answer.triggers) << "second " << second;
    }
    if (decision.note != AnswerNote::None) run.notes.emplace_back(second, decision.note);
    if (policy.triggers_contested()) run.contested.push_back(second);
  }
  return run;
}

std::vector<int> range(int from, int to) {
  std::vector<int> seconds;
  for (int second = from; second < to; ++second) seconds.push_back(second);
  return seconds;
}

TEST(AnswerPolicy, AnswersOnceOnEvidenceThenBacksOffAndYields) {
  using N = AnswerNote;
  struct Case {
    std::string name;
    std::function<bool(int)> writes;
    bool triggers;
    int seconds;
    std::vector<int> answers;
    std::vector<std::pair<int, AnswerNote>> notes;
    std::vector<int> contested;
  };
  // A remapper that writes every 300 ms for 200 s: answered at once, then after pauses of 1, 2, 4
  // and 8 s; the sixth time in three minutes is not answered, said once. While stopped, news comes
  // only after padrelay's own writes, so each minute without it lets one answer through to see
  // whether the remapper is still at it; it is, until second 200, and the one at 259 stays.
  const auto remapper = [](int second) { return second < 200; };
  const std::vector<Case> cases = {
      {"no other program", [](int) { return false; }, false, 300, {}, {}, {}},
      {"Steam's burst at connect: one light-bar answer",
       [](int second) { return second == 3; },
       false,
       120,
       {3},
       {{3, N::Started}},
       {}},
      {"Steam again after a quiet spell: said again",
       [](int second) { return second == 3 || second == 200; },
       false,
       300,
       {3, 200},
       {{3, N::Started}, {200, N::Started}},
       {}},
      {"a rumble stream changes no trigger: the light bar alone, said once",
       [](int second) { return second < 100; },
       false,
       300,
       {0, 1, 3, 7, 15, 76, 137},
       {{0, N::Started}, {31, N::Stopped}},
       {}},
      {"a remapper turning the triggers off every 300 ms",
       remapper,
       true,
       320,
       {0, 1, 3, 7, 15, 76, 137, 198, 259},
       {{0, N::Started}, {31, N::Stopped}},
       range(31, 260)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played run = play(c.writes, c.triggers, c.seconds);
    EXPECT_EQ(run.answers, c.answers);
    EXPECT_EQ(run.notes, c.notes);
    EXPECT_EQ(run.contested, c.contested);
  }
}

// A look that shows another program's report with no news (padrelay wrote nothing since) is the
// same evidence as before: answered only when the pause is over, and never counted as news.
TEST(AnswerPolicy, OldEvidenceWaitsForThePause) {
  AnswerPolicy policy;
  const Clock::TimePoint start{};
  const PadLook fresh{true, true, false};
  const PadLook stale{true, false, false};
  EXPECT_EQ(policy.look(start, fresh), (AnswerDecision{{true, false}, AnswerNote::Started}));
  EXPECT_EQ(policy.look(start + 500ms, stale), AnswerDecision{});
  EXPECT_EQ(policy.look(start + 1s, stale), (AnswerDecision{{true, false}, AnswerNote::None}));
  // Evidence that padrelay has nothing to put back for is no answer.
  EXPECT_EQ(policy.look(start + 10s, PadLook{false, true, false}), AnswerDecision{});
}

}  // namespace
