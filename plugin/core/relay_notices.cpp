/*
 * Turns the relay's state file into short on-screen notices, at most one per frame pass. Once per
 * look interval the watch checks the file's stamp, rereads the text when it differs and derives a
 * situation. The rule compares that with the situation last told and picks a text or none. The
 * text waits in a single pending slot until a pass succeeds, so a newer notice replaces one not
 * yet shown.
 */
#include "core/relay_notices.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "contract/bridge_contract.hpp"
#include "core/frame_loop.hpp"
#include "core/player_character.hpp"
#include "host/native_invoker.hpp"
#include "host/natives.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

constexpr char kNotRunning[] =
    "DualSense: padrelay is not running. Start padrelay in the game's DualSense folder.";
constexpr char kNoPad[] = "DualSense: no controller found by padrelay";
constexpr char kLost[] = "DualSense disconnected";
constexpr char kBack[] = "DualSense connected";
constexpr char kSteam[] = "Steam also drives the DualSense";

// The state file is a few short lines; anything longer is not one.
constexpr std::size_t kMaxStateSize = 4096;

// A file that cannot be opened gives empty text, which situationOfState turns into Unknown; a
// longer file is cut at kMaxStateSize bytes.
std::string readSmallFile(const std::string& path) {
  std::string text;
  std::FILE* file = openShared(path.c_str(), FileAccess::Read);
  if (file == nullptr) return text;
  char buffer[kMaxStateSize];
  text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
  std::fclose(file);
  return text;
}

// The value of "KEY=" on a line of its own in `text`, without a CR before the line end.
std::string_view valueOf(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    // The min turns "not found" into the text's end, so a last line without LF still counts.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The "=" must follow the key directly: key "A" does not match line "AB=1". The first match
    // wins, and an empty value looks the same as a missing key.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    at = end + 1;
  }
  return {};
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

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

// A missing key or an unfamiliar word gives Unknown, on which LinkNoticeRule stays silent.
RelaySituation situationOfState(std::string_view text) {
  namespace link = contract::relay_link;
  const std::string_view value = valueOf(text, contract::relay_key::kLink);
  if (value == link::kUsb || value == link::kBluetooth) return RelaySituation::Connected;
  if (value == link::kReconnecting) return RelaySituation::Lost;
  if (value == link::kNone) return RelaySituation::NoPad;
  return RelaySituation::Unknown;
}

bool steamOnPad(std::string_view text) {
  std::string_view names = valueOf(text, contract::relay_key::kHolders);
  while (!names.empty()) {
    const std::size_t comma = std::min(names.find(','), names.size());
    const std::string_view name = names.substr(0, comma);
    constexpr std::string_view kSteamName = "steam";
    // A prefix match that ignores case: "SteamHelper" counts, "mysteam" does not.
    if (name.size() >= kSteamName.size() &&
        std::equal(kSteamName.begin(), kSteamName.end(), name.begin(),
                   [](char want, char got) { return want == lowerAscii(got); })) {
      return true;
    }
    // The last name has no comma after it, so the min keeps the removal within the view and leaves
    // it empty, ending the loop.
    names.remove_prefix(std::min(comma + 1, names.size()));
  }
  return false;
}

RelaySituation RelayStateWatch::look(const std::string& path, SteadyTime now) {
  const std::optional<FileStamp> stamp = fileStamp(path.c_str());
  if (!stamp) {
    stamp_.reset();
    return RelaySituation::NotRunning;
  }
  if (stamp != stamp_) {
    // A first stamp proves nothing, since the file may be left from an earlier run; only a later,
    // different stamp shows that something is writing it. A vanished file resets the stamp and
    // starts this over.
    changed_ = stamp_.has_value();
    stamp_ = stamp;
    lastSign_ = now;
    const std::string text = readSmallFile(path);
    told_ = situationOfState(text);
    steam_ = hapticfeed::steamOnPad(text);
  }
  // A leftover file therefore reads as Unknown at first, then as NotRunning once kStale passes
  // without a new stamp.
  if (now - lastSign_ >= kStale) return RelaySituation::NotRunning;
  return changed_ ? told_ : RelaySituation::Unknown;
}

const char* LinkNoticeRule::look(RelaySituation situation, bool playerInControl, SteadyTime now) {
  if (!playerInControl) {
    inControlSince_.reset();
  } else if (!inControlSince_) {
    inControlSince_ = now;
  }
  if (situation == RelaySituation::Unknown || situation == told_) return nullptr;
  const char* text = nullptr;
  switch (situation) {
    case RelaySituation::NotRunning:
      // Returning before told_ is set keeps the notice due, so later looks try again until control
      // has lasted long enough. Losing control restarts the count.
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

void RelayNotices::afterPass(bool passFailed, SteadyTime now) noexcept {
  try {
    // The first frame only starts the count: the game has barely begun.
    if (!lookedAt_) lookedAt_ = now;
    if (now - *lookedAt_ >= kLookInterval) {
      // Set before the work, so a look that throws is retried after a full interval, not on the
      // next frame.
      lookedAt_ = now;
      if (noticesWanted()) {
        const std::string path =
            getSetting(contract::setting::kInputFilePath) + "/" + contract::kRelayStateFileName;
        const RelaySituation situation = watch_.look(path, now);
        if (const char* text = rule_.look(situation, playerInControl(), now)) {
          pending_ = text;
        } else if (pending_ == nullptr && !steamTold_ && watch_.steamOnPad()) {
          pending_ = kSteam;
          steamTold_ = true;
        }
      } else {
        // Switching the notices off also drops a text still waiting.
        pending_ = nullptr;
      }
    }
    if (pending_ != nullptr && !passFailed) {
      showNotice(pending_);
      // Cleared only after showNotice returns: if it throws, the text stays for the next
      // successful pass.
      pending_ = nullptr;
    }
  } catch (...) {
    // The host failed a native or memory ran out: the next look tries again.
  }
}

}  // namespace hapticfeed
