#pragma once
// What the game tells the player about padrelay: whether it runs, whether it has the pad, and when
// the pad goes and comes back. The plug-in looks at the relay's state file (relay_state.hpp) at
// most once a second and puts a short notice on screen once per change, never every frame. A
// failure notice of the frame loop goes first.

#include <chrono>
#include <optional>

#include "platform/clocks.hpp"
#include "relay/relay_state.hpp"

namespace hapticfeed {

// Decides the notices: each situation is told once when it comes, "not running" only once the
// player has been in control for a while, and the pad's return only after a problem was told.
class LinkNoticeRule {
 public:
  static constexpr std::chrono::seconds kControlBeforeNotRunning{10};

  // The notice for this look, or nullptr.
  const char* look(RelaySituation situation, bool playerInControl, SteadyTime now);

 private:
  RelaySituation told_ = RelaySituation::Connected;  // nothing wrong was told yet
  std::optional<SteadyTime> inControlSince_;
};

// The frame loop's part: once a second it looks at the state file, when LinkNotices is on, and it
// shows a notice due on the first frame whose pass did not fail. Steam on the pad is told once a
// game, after any notice of the link.
class RelayNotices {
 public:
  static constexpr std::chrono::seconds kLookInterval{1};

  // `now`: the clock as the frame read it.
  void afterPass(bool passFailed, SteadyTime now) noexcept;

 private:
  RelayStateWatch watch_;
  LinkNoticeRule rule_;
  const char* pending_ = nullptr;
  bool steamTold_ = false;
  std::optional<SteadyTime> lookedAt_;
};

}  // namespace hapticfeed
