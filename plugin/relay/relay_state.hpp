#pragma once
// The relay's state file as the game reads it: padrelay keeps padrelay.state beside the status
// file, and the plug-in tells from it whether a relay runs, whether it has the pad, and what else
// it says about the pad. One stat per look, a read only when the file changed.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "contract/bridge_contract.hpp"
#include "platform/clocks.hpp"
#include "platform/platform.hpp"

namespace hapticfeed {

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

}  // namespace hapticfeed
