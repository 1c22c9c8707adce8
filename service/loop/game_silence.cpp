#include "loop/game_silence.hpp"

bool GameSilence::silent(const std::optional<FileStamp>& stamp, Clock::TimePoint now) {
  // The first look only learns the stamp: a file left by an earlier game is no sign of this one.
  if (looked_ && stamp && stamp != last_) heard_at_ = now;
  looked_ = true;
  last_ = stamp;
  look_at_ = now + kLookEvery;
  return now - heard_at_ >= bound_;
}
