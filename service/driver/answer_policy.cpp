#include "driver/answer_policy.hpp"

#include <algorithm>

AnswerDecision AnswerPolicy::look(TimePoint now, const PadLook& seen, bool colour_set) {
  AnswerDecision decision;
  look_at_triggers(now, seen, decision);
  look_at_light_bar(now, seen, colour_set, decision);
  return decision;
}

void AnswerPolicy::look_at_triggers(TimePoint now, const PadLook& seen, AnswerDecision& decision) {
  // While stopped padrelay sends no triggers unasked, so news can come only from its own reports
  // (a light-bar answer, a change of its state) being overwritten, or from the pad reporting
  // another writer: without either, the other program may have gone, and one answer tells.
  if (seen.news && seen.triggers_differ) {
    last_trigger_news_ = now;
  } else if (last_trigger_news_ && now - *last_trigger_news_ >= kQuietSpell) {
    last_trigger_news_.reset();
    answers_.clear();
    pause_ = kFirstPause;
    next_answer_at_ = {};
    if (triggers_ == TriggerAnswers::Stopped) triggers_ = TriggerAnswers::Probing;
  }
  if (!seen.triggers_differ) {
    // The pad shows padrelay's own triggers: the spell is over, unless answering stopped, when a
    // change of padrelay's own state may be what the pad shows.
    if (triggers_ != TriggerAnswers::Stopped) triggers_ = TriggerAnswers::Quiet;
    return;
  }
  if (triggers_ == TriggerAnswers::Stopped || now < next_answer_at_) return;
  while (!answers_.empty() && now - answers_.front() >= kAnswerWindow) answers_.pop_front();
  const bool probing = triggers_ == TriggerAnswers::Probing;
  if (answers_.size() >= (probing ? std::size_t{1} : kMostAnswers)) {
    triggers_ = TriggerAnswers::Stopped;
    // A probe that finds the other program still at it stops again without a word.
    if (!probing) decision.triggers = TriggerNote::Stopped;
    return;
  }
  answers_.push_back(now);
  next_answer_at_ = now + pause_;
  pause_ = std::min(pause_ * 2, kLongestPause);
  if (triggers_ == TriggerAnswers::Quiet) {
    triggers_ = TriggerAnswers::Answering;
    decision.triggers = TriggerNote::Started;
  }
  decision.answer |= PadParts::triggers();
}

void AnswerPolicy::look_at_light_bar(TimePoint now, const PadLook& seen, bool colour_set,
                                     AnswerDecision& decision) {
  // padrelay's own answer makes the next foreign report news, so a spell lasts while the other
  // program writes, and ends a quiet spell after it stopped.
  if (seen.foreign && seen.news && colour_set) {
    light_bar_unanswered_ = true;
    last_light_bar_news_ = now;
  } else if (last_light_bar_news_ && now - *last_light_bar_news_ >= kQuietSpell) {
    light_bar_ = LightBarAnswers::Quiet;
    last_light_bar_news_.reset();
  }
  if (!seen.foreign) light_bar_unanswered_ = false;
  if (!light_bar_unanswered_) return;
  if (light_bar_ == LightBarAnswers::Quiet) {
    light_bar_ = LightBarAnswers::Answering;
    decision.light_bar_started = true;
  } else if (now < next_light_bar_at_) {
    return;
  }
  light_bar_unanswered_ = false;
  next_light_bar_at_ = now + kLightBarPause;
  decision.answer.add(PadPart::LightBarColour);
}
