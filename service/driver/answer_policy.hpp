#pragma once
// When padrelay answers another program that wrote to the pad, by what the evidence can show.
// Another program's report is proof that it wrote, not that it changed anything of padrelay's:
//   - The triggers' effect classes are the one change the pad shows. Those are answered once on
//     evidence, less and less often while it keeps coming, then not at all until that program has
//     been quiet: two programs that each put their own triggers back at once would fight for good;
//     one that yields leaves the other the triggers.
//   - The light bar cannot be read back. The first report of a spell is answered at once (Steam
//     sets its colour at connect); while reports go on, the colour goes back at most once a
//     kLightBarPause and never stops: a program that keeps setting its own colour costs one
//     flicker a pause, and one that rumbles (most of what Steam sends in play) costs nothing seen.
// Pure: on the time it is handed.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "driver/pad_parts.hpp"
#include "platform/clock.hpp"

// What one look at the pad showed.
struct PadLook {
  // The last report the pad took came from another program.
  bool foreign = false;
  // Another program wrote since the last look that showed it: padrelay wrote meanwhile, or the pad
  // showed padrelay's own report at that look, or reports another writer now.
  bool news = false;
  // The pad reports other trigger effect classes than it did for padrelay's own trigger state,
  // whoever wrote last: a report of padrelay's that left the triggers alone does not put them back.
  bool triggers_differ = false;
};

// What the log says of the triggers' answers at a look.
enum class TriggerNote : std::uint8_t { None, Started, Stopped };

struct AnswerDecision {
  PadParts answer;  // what to send again
  TriggerNote triggers = TriggerNote::None;
  bool light_bar_started = false;  // the first light-bar answer of a spell
  friend bool operator==(const AnswerDecision&, const AnswerDecision&) = default;
};

class AnswerPolicy {
 public:
  using TimePoint = Clock::TimePoint;

  // The pause after each trigger answer doubles from the first to the longest.
  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::seconds kLongestPause{60};
  // This many trigger answers within the window, and the next evidence is not answered.
  static constexpr std::size_t kMostAnswers = 5;
  static constexpr std::chrono::minutes kAnswerWindow{3};
  // No news for this long ends a spell: the pauses start over, and a stop ends.
  static constexpr std::chrono::seconds kQuietSpell{60};
  // The light bar goes back at most once in this, after the first answer of a spell.
  static constexpr std::chrono::seconds kLightBarPause{60};

  // `colour_set`: padrelay has a colour of its own on the light bar to put back.
  AnswerDecision look(TimePoint now, const PadLook& seen, bool colour_set);

  // Answering the triggers stopped in this spell: another program keeps changing them.
  bool triggers_contested() const {
    return triggers_ == TriggerAnswers::Stopped || triggers_ == TriggerAnswers::Probing;
  }

 private:
  enum class TriggerAnswers : std::uint8_t {
    Quiet,      // no other program's trigger change to answer
    Answering,  // answered, with pauses that double
    Stopped,    // too many answers in the window: none until the other program has been quiet
    Probing,    // quiet after a stop: one answer tells whether the other program is still at it
  };
  enum class LightBarAnswers : std::uint8_t {
    Quiet,      // the next evidence is answered at once
    Answering,  // in a spell: answered at most once a kLightBarPause
  };

  void look_at_triggers(TimePoint now, const PadLook& seen, AnswerDecision& decision);
  void look_at_light_bar(TimePoint now, const PadLook& seen, bool colour_set,
                         AnswerDecision& decision);

  TriggerAnswers triggers_ = TriggerAnswers::Quiet;
  std::optional<TimePoint> last_trigger_news_;
  std::deque<TimePoint> answers_;  // trigger answers within the window
  std::chrono::seconds pause_ = kFirstPause;
  TimePoint next_answer_at_{};

  LightBarAnswers light_bar_ = LightBarAnswers::Quiet;
  std::optional<TimePoint> last_light_bar_news_;
  // Another program wrote since padrelay's light bar last went out, and it is not answered yet.
  bool light_bar_unanswered_ = false;
  TimePoint next_light_bar_at_{};
};
