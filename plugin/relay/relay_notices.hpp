#pragma once
// What the game tells the player about padrelay: whether it runs, whether it has the pad, when the
// pad goes and comes back, when another program keeps changing the triggers, and when the pad's
// battery runs low. The plug-in looks at the relay's state file (relay_state.hpp) at most once a
// second and puts a short notice on screen once per change, never every frame. A failure notice of
// the frame loop goes first.

#include <chrono>
#include <optional>
#include <string>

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

// Decides the low-battery notice: due when the battery is at kLowPercent or below while it does
// not charge (discharging, or on the cable but not charging); once told, due again only after the
// battery was seen above kLowPercent or charging, then falls again.
class BatteryNoticeRule {
 public:
  static constexpr int kLowPercent = 10;

  // Follows `battery` (nullopt: not known at this look, which changes nothing); the notice when it
  // is due, else empty text.
  std::string look(const std::optional<PadBattery>& battery);
  // The notice was shown.
  void told() { told_ = true; }

 private:
  bool told_ = false;
};

// The frame loop's part: once a second it looks at the state file, when LinkNotices is on, and it
// shows a notice due on the first frame whose pass did not fail. A notice of the link goes first
// and stays until shown; without one, a look gives the triggers' contest (once a game), else the
// low battery, as that look found them.
class RelayNotices {
 public:
  static constexpr std::chrono::seconds kLookInterval{1};

  // `now`: the clock as the frame read it.
  void afterPass(bool passFailed, SteadyTime now) noexcept;

 private:
  enum class Pending { None, Link, Contest, Battery };

  RelayStateWatch watch_;
  LinkNoticeRule rule_;
  BatteryNoticeRule battery_;
  std::string pending_;
  Pending pendingKind_ = Pending::None;
  bool contestTold_ = false;
  std::optional<SteadyTime> lookedAt_;
};

}  // namespace hapticfeed
