/*
 * Turns what the relay's state file says into short on-screen notices for the frame loop. Each
 * look hands the watch's situation to the link rule and its battery to the battery rule, and at
 * most one text waits in pending_, with its kind. Contest and battery notices are marked as told
 * only after they were shown, while the link rule marks its own as soon as it returns the text, so
 * the other two must not overwrite a waiting link notice.
 */
#include "relay/relay_notices.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "contract/bridge_contract.hpp"
#include "host/native_invoker.hpp"
#include "host/natives.hpp"
#include "host/notice.hpp"
#include "host/player_character.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

// Each names the file that says why, as the player finds it in the game folder.
constexpr char kNotRunning[] = "DualSense: padrelay is not running (see Tallowmere\\Log.log)";
constexpr char kNoPad[] =
    "DualSense: no controller found by padrelay (see DualSense\\padrelay.log)";
constexpr char kLost[] = "DualSense disconnected";
constexpr char kBack[] = "DualSense connected";
constexpr char kContested[] = "DualSense: another program keeps changing the triggers";

bool playerInControl() {
  return nativeFlag(natives::kPlayerHasControl, queryPlayerId()) && !nativeFlag(natives::kMenuOpen);
}

// LinkNotices is a switch like the others, but one that is not a number leaves the notices on
// rather than failing the frames that look.
bool noticesWanted() {
  try {
    return isSettingEnabled(contract::setting::kLinkNotices);
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

const char* LinkNoticeRule::look(RelaySituation situation, bool playerInControl, SteadyTime now) {
  if (!playerInControl) {
    // Losing control restarts the count: control from 0 s to 8 s and again from 9 s makes "not
    // running" due at 19 s, not at 10 s.
    inControlSince_.reset();
  } else if (!inControlSince_) {
    inControlSince_ = now;
  }
  if (situation == RelaySituation::Unknown || situation == told_) return nullptr;
  const char* text = nullptr;
  switch (situation) {
    case RelaySituation::NotRunning:
      // Leaves told_ as it was, so later looks ask again until the wait is over.
      if (!inControlSince_ || now - *inControlSince_ < kControlBeforeNotRunning) return nullptr;
      text = kNotRunning;
      break;
    case RelaySituation::NoPad:
      text = kNoPad;
      break;
    case RelaySituation::Lost:
      text = kLost;
      break;
    case RelaySituation::Connected:
      text = kBack;
      break;
    case RelaySituation::Unknown:
      return nullptr;
  }
  told_ = situation;
  return text;
}

std::string BatteryNoticeRule::look(const std::optional<PadBattery>& battery) {
  if (!battery) return {};
  const bool charging = battery->charge == Charge::Charging || battery->charge == Charge::Full;
  // Arms the notice again: told at 10%, a look at 11% clears told_, and 9% is due once more.
  if (battery->percent > kLowPercent || charging) {
    told_ = false;
    return {};
  }
  // An unknown charge state gives no notice and leaves told_ alone.
  const bool draining =
      battery->charge == Charge::Discharging || battery->charge == Charge::NotCharging;
  if (!draining || told_) return {};
  return "DualSense: battery low (" + std::to_string(battery->percent) + "%)";
}

void RelayNotices::afterPass(bool passFailed, SteadyTime now) noexcept {
  try {
    // The first frame only starts the count: the game has barely begun.
    if (!lookedAt_) lookedAt_ = now;
    if (now - *lookedAt_ >= kLookInterval) {
      // Set before the work that may throw, so a failing look waits a full interval too.
      lookedAt_ = now;
      if (noticesWanted()) {
        const std::string path =
            getSetting(contract::setting::kInputFilePath) + "/" + contract::kRelayStateFileName;
        const RelaySituation situation = watch_.look(path, now);
        if (const char* text = rule_.look(situation, playerInControl(), now)) {
          pending_ = text;
          pendingKind_ = Pending::Link;
        }
        // Asked even while a link notice waits, so that a recharge seen now still clears the
        // rule's told_.
        std::string low = battery_.look(watch_.battery());
        if (pendingKind_ != Pending::Link) {
          if (!contestTold_ && watch_.triggersContested()) {
            pending_ = kContested;
            pendingKind_ = Pending::Contest;
          } else if (!low.empty()) {
            pending_ = std::move(low);
            pendingKind_ = Pending::Battery;
          } else {
            pendingKind_ = Pending::None;
          }
        }
      } else {
        pendingKind_ = Pending::None;
      }
    }
    // Outside the interval check: a notice held back by a failed pass can go out on the very next
    // frame.
    if (pendingKind_ != Pending::None && !passFailed) {
      showNotice(pending_.c_str());
      if (pendingKind_ == Pending::Contest) contestTold_ = true;
      if (pendingKind_ == Pending::Battery) battery_.told();
      pendingKind_ = Pending::None;
    }
  } catch (...) {
    // The host failed a native or memory ran out: the next look tries again.
  }
}

}  // namespace hapticfeed
