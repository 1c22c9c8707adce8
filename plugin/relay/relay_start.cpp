#include "relay/relay_start.hpp"

#include <exception>
#include <string>

#include "contract/bridge_contract.hpp"
#include "log/plugin_log.hpp"
#include "platform/platform.hpp"
#include "relay/relay_state.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

// For the life of the game's process, not of one run of the script.
bool tried = false;

// StartRelay is a switch like the others, but one that is not a number counts as its default, on,
// rather than failing the script's start.
bool startWanted() {
  try {
    return isSettingEnabled(contract::setting::kStartRelay);
  } catch (const std::exception&) {
    return true;
  }
}

// A relay runs already: its state file was written or touched lately, by the system's clock (the
// only judge at hand at start; the notices then go by what they see change).
bool relayRuns() {
  const std::string state =
      getSetting(contract::setting::kInputFilePath) + "/" + contract::kRelayStateFileName;
  const auto age = fileAge(state.c_str());
  return age && *age < RelayStateWatch::kStale;
}

}  // namespace

void startRelayOnce() noexcept {
  try {
    if (tried) return;
    tried = true;
    if (!startWanted() || relayRuns()) return;
    const std::string why = startRelayProgram(kRelayFolder);
    writeLog(why.empty()
                 ? std::string("padrelay started in ") + kRelayFolder + ", to end with the game"
                 : "padrelay not started: " + why);
  } catch (...) {
    // Out of memory: the game goes on without a relay of its own.
  }
}

void forgetRelayStart() noexcept {
  tried = false;
}

}  // namespace hapticfeed
