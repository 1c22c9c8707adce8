#include "driver/answer_policy.hpp"

#include <algorithm>

void AnswerPolicy::quiet() {
  last_news_.reset();
  answers_.clear();
  pause_ = kFirstPause;
  next_answer_at_ = {};
  probing_ = stopped_ || stop_said_;
  stopped_ = false;
}

AnswerDecision AnswerPolicy::look(TimePoint now, const PadLook& seen) {
  // While stopped padrelay sends nothing unasked, so news can come only from its own state changes
  // being overwritten, or from the pad reporting another writer: without either, the other program
  // may have gone, and one answer tells.
  if (last_news_ && now - *last_news_ >= kQuietSpell) quiet();
  if (seen.news) {
    last_news_ = now;
    if (seen.triggers_differ) triggers_in_play_ = true;
  }
  if (!seen.foreign) {
    if (!stopped_) {
      in_spell_ = false;
      stop_said_ = false;
      triggers_in_play_ = false;
      probing_ = false;
    }
    return {};
  }
  if (stopped_ || now < next_answer_at_) return {};
  while (!answers_.empty() && now - answers_.front() >= kAnswerWindow) answers_.pop_front();
  if (answers_.size() >= (probing_ ? std::size_t{1} : kMostAnswers)) {
    stopped_ = true;
    if (stop_said_) return {};
    stop_said_ = true;
    return {{}, AnswerNote::Stopped};
  }
  answers_.push_back(now);
  next_answer_at_ = now + pause_;
  pause_ = std::min(pause_ * 2, kLongestPause);
  const AnswerNote note = in_spell_ ? AnswerNote::None : AnswerNote::Started;
  in_spell_ = true;
  return {{true, seen.triggers_differ}, note};
}
