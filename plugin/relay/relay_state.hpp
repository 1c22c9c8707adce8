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

// How the pad's battery charges (CHARGE). Unknown: no line, or a value this plug-in does not know.
enum class Charge { Unknown, Discharging, Charging, Full, NotCharging };

struct PadBattery {
  int percent = 0;  // 0 to 100
  Charge charge = Charge::Unknown;
  friend bool operator==(const PadBattery&, const PadBattery&) = default;
};

// The battery a state text tells (BATTERY, CHARGE): nullopt when BATTERY is absent or not a whole
// number from 0 to 100, as the relay leaves it out until the pad has told it.
std::optional<PadBattery> batteryOfState(std::string_view text);

// Whether the state text says the relay stopped answering another program that keeps changing the
// triggers (TRIGGERS_CONTESTED=1).
bool triggersContestedInState(std::string_view text);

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

  // The pad's battery by the last look, while a live relay has the pad.
  std::optional<PadBattery> battery() const {
    return last_ == RelaySituation::Connected ? battery_ : std::nullopt;
  }
  // Whether, by the last look, a live relay stopped answering another program on the triggers.
  bool triggersContested() const { return live() && contested_; }

 private:
  bool live() const {
    return last_ != RelaySituation::Unknown && last_ != RelaySituation::NotRunning;
  }

  std::optional<FileStamp> stamp_;
  SteadyTime lastSign_{};  // when the file was first seen or last seen to change
  bool changed_ = false;   // it was seen to change since it was first seen
  RelaySituation told_ = RelaySituation::Unknown;
  RelaySituation last_ = RelaySituation::Unknown;  // what the last look gave
  std::optional<PadBattery> battery_;
  bool contested_ = false;
};

}  // namespace hapticfeed
