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

// The native relay, in the zip beside padrelay.exe.
constexpr char kNativeProgram[] = "padrelay";

class PlatformRelaySystem final : public RelaySystem {
 public:
  bool underWine() override { return runsUnderWine(); }
  bool isFolder(const std::string& path) override { return hapticfeed::isFolder(path.c_str()); }
  bool isFile(const std::string& path) override { return fileStamp(path.c_str()).has_value(); }
  std::uint32_t processId() override { return hapticfeed::processId(); }
  std::string ownProgram() override { return relayProgramName(); }
  std::string holdFileOpen(const std::string& path, std::string_view text) override {
    return hapticfeed::holdFileOpen(path.c_str(), text);
  }
  std::string start(const std::string& folder, const std::string& name,
                    const std::vector<std::string>& arguments) override {
    return startProgram(folder, name, arguments);
  }
};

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

std::string started(const std::string& program, const std::string& note = {}) {
  return std::string("padrelay started in ") + kRelayFolder + " (" + program + note +
         "), to end with the game";
}

// The native relay under Wine, bound to the game by the file the game holds. Empty when it
// started, else why not.
std::string startNative(RelaySystem& system) {
  const std::string file = std::string(kRelayFolder) + "/" + kGameFileName;
  std::string why = system.holdFileOpen(
      file, "held open by the game while it runs: padrelay --game-file ends when it closes\r\n");
  if (!why.empty()) return "cannot create " + file + ": " + why;
  return system.start(kRelayFolder, kNativeProgram, {"--game-file", kGameFileName});
}

// The log line: what was started, or why nothing was.
std::string startRelay(RelaySystem& system) {
  if (!system.isFolder(kRelayFolder)) {
    return std::string("padrelay not started: the folder ") + kRelayFolder + " is missing";
  }
  std::string native_failed;
  if (system.underWine() && system.isFile(std::string(kRelayFolder) + "/" + kNativeProgram)) {
    native_failed = startNative(system);
    if (native_failed.empty()) return started("native padrelay, as the game runs under Wine");
  }
  const std::string note =
      native_failed.empty() ? std::string() : "; the native padrelay failed: " + native_failed;
  const std::string program = system.ownProgram();
  const std::string path = std::string(kRelayFolder) + "/" + program;
  if (!system.isFile(path)) return "padrelay not started: " + path + " is missing" + note;
  const std::string why =
      system.start(kRelayFolder, program, {"--game-pid", std::to_string(system.processId())});
  if (!why.empty()) return "padrelay not started: " + why + note;
  return started(program, note);
}

}  // namespace

RelaySystem& platformRelaySystem() {
  static PlatformRelaySystem system;
  return system;
}

void startRelayOnce(RelaySystem& system) noexcept {
  try {
    if (tried) return;
    tried = true;
    if (!startWanted() || relayRuns()) return;
    writeLog(startRelay(system));
  } catch (...) {
    // Out of memory: the game goes on without a relay of its own.
  }
}

void forgetRelayStart() noexcept {
  tried = false;
}

}  // namespace hapticfeed
