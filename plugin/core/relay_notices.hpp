#pragma once
// What the game tells the player about padrelay: whether it runs, whether it has the pad, and when
// the pad goes and comes back. The relay keeps padrelay.state beside the status file; the plug-in
// looks at it at most once a second (one stat, a read only when it changed) and puts a short notice
// on screen once per change, never every frame. A failure notice of the frame loop goes first.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "contract/bridge_contract.hpp"
#include "core/platform.hpp"

namespace hapticfeed {

using SteadyTime = std::chrono::steady_clock::time_point;

// padrelay as the game sees it. Unknown: a state file seen for the first time, not yet seen to
// change, might be one a relay left when it was killed.
enum class RelaySituation { Unknown, NotRunning, NoPad, Lost, Connected };

// The situation a live relay's state text tells.
RelaySituation situationOfState(std::string_view text);

// Whether the state text names Steam among the other programs on the pad (HOLDERS): Steam sends
// its own light-bar colour and player LEDs unless its PlayStation controller support is off.
bool steamOnPad(std::string_view text);

// Follows the relay's state file, one stat per look.
class RelayStateWatch {
 public:
  // A state file unchanged for this long was left by a relay that is gone.
  static constexpr std::chrono::milliseconds kStale{contract::kRelayStateStaleMs};

  // The situation at `now`, from the file at `path`: NotRunning when there is none or it has not
  // changed for kStale. The file's age is judged by what this watch saw change, never by the
  // file's own time, so a clock that differs between the two programs (a network share) does not
  // matter.
  RelaySituation look(const std::string& path, SteadyTime now);

  // Whether the live relay's last state named Steam on the pad.
  bool steamOnPad() const { return changed_ && steam_; }

 private:
  std::optional<FileStamp> stamp_;
  SteadyTime lastSign_{};  // when the file was first seen or last seen to change
  bool changed_ = false;   // it was seen to change since it was first seen
  RelaySituation told_ = RelaySituation::Unknown;
  bool steam_ = false;
};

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
