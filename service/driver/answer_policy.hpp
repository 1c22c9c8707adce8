#pragma once
// When padrelay answers another program that changed the pad: once on evidence, less and less
// often while the evidence keeps coming, then not at all until that program has been quiet. Two
// programs that each put their own state back at once would flicker the pad for good; one that
// yields leaves the other the pad. Pure: on the time it is handed.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/clock.hpp"

// What one look at the pad showed.
struct PadLook {
  // The last report the pad took came from another program, and padrelay has something of its own
  // there to put back.
  bool foreign = false;
  // Another program wrote since the last look that showed it: padrelay wrote meanwhile, or the pad
  // showed padrelay's own report at that look, or reports another writer now.
  bool news = false;
  // The pad reports other trigger effect classes than it did for padrelay's own trigger state.
  bool triggers_differ = false;
};

// What to send again.
struct Answer {
  bool light_bar = false;
  bool triggers = false;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// What the log says about it: when answering starts after a quiet spell, and when it stops.
enum class AnswerNote : std::uint8_t { None, Started, Stopped };

struct AnswerDecision {
  Answer answer;
  AnswerNote note = AnswerNote::None;
  friend bool operator==(const AnswerDecision&, const AnswerDecision&) = default;
};

class AnswerPolicy {
 public:
  using TimePoint = Clock::TimePoint;

  // The pause after each answer doubles from the first to the longest.
  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::seconds kLongestPause{60};
  // This many answers within the window, and the next evidence is not answered.
  static constexpr std::size_t kMostAnswers = 5;
  static constexpr std::chrono::minutes kAnswerWindow{3};
  // No news for this long resets the pauses and ends a stop.
  static constexpr std::chrono::seconds kQuietSpell{60};

  AnswerDecision look(TimePoint now, const PadLook& seen);

  // Answering stopped in this spell of evidence, and the evidence included the triggers.
  bool triggers_contested() const { return stop_said_ && triggers_in_play_; }

 private:
  void quiet();

  std::optional<TimePoint> last_news_;
  std::deque<TimePoint> answers_;  // within the window
  std::chrono::seconds pause_ = kFirstPause;
  TimePoint next_answer_at_{};
  bool stopped_ = false;
  // A spell of evidence: from the first answer until a look shows padrelay's own report while
  // answering. Lines are said once a spell.
  bool in_spell_ = false;
  bool stop_said_ = false;
  bool triggers_in_play_ = false;
  // After a stop in this spell, the quiet spell lets one answer through to see whether the other
  // program is still at it; more answers would only flicker the pad again.
  bool probing_ = false;
};
