#pragma once
// The game's end for a relay that the game started but cannot find (no process holds the file it
// was given): the game counts as ended once its status file has not changed for a while. The
// plug-in rewrites inputs.dat at least once a second while its script runs (a file that comes
// back, a reader that tells the game is alive by its age), so a silence of many seconds means the
// game is gone. A stamp, not a file notification: the relay looks from its first moment, before it
// has a pad or watches the file.

#include <chrono>
#include <optional>

#include "platform/clock.hpp"
#include "platform/files.hpp"

class GameSilence {
 public:
  // Ten passes of the plug-in's once-a-second rewrite: a frame or a save that holds the game's
  // script up for a few seconds is no end, and a relay left behind keeps the game "Running" in
  // Steam for no longer than that.
  static constexpr std::chrono::seconds kBound{10};
  // How often the stamp is looked at.
  static constexpr std::chrono::seconds kLookEvery{1};

  // Counts from `start`: a game that never writes is taken as ended `bound` after it.
  GameSilence(Clock::TimePoint start, Clock::TimePoint::duration bound = kBound)
      : bound_(bound), heard_at_(start), look_at_(start) {}

  // Takes the status file's stamp at `now` (nullopt: no file); a stamp unlike the last counts as
  // the game's sign of life. True once the game has been silent for the bound.
  bool silent(const std::optional<FileStamp>& stamp, Clock::TimePoint now);

  // Whether the stamp is due to be looked at, and when next.
  bool look_due(Clock::TimePoint now) const { return now >= look_at_; }
  Clock::TimePoint next_look() const { return look_at_; }

 private:
  Clock::TimePoint::duration bound_;
  Clock::TimePoint heard_at_;
  Clock::TimePoint look_at_;
  std::optional<FileStamp> last_;
  bool looked_ = false;
};
