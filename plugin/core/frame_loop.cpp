#include "core/frame_loop.hpp"

#include <string>

#include "contract/bridge_contract.hpp"
#include "host/notice.hpp"
#include "host/player_character.hpp"
#include "host/script_hook.hpp"
#include "log/failure_log.hpp"
#include "platform/clocks.hpp"
#include "relay/relay_notices.hpp"
#include "sampling/activity.hpp"
#include "sampling/vital_signs.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_watch.hpp"
#include "status/status_file.hpp"

namespace hapticfeed {

namespace {

// The status file's writer for the script's current run: a restart starts with a fresh one, so
// its first pass writes at once.
StatusFileWriter statusWriter;

// Pass failures, logged at their start, then at most once a minute while they repeat, and at their
// end.
FailureLog failures;

// What the player is told about padrelay.
RelayNotices relayNotices;
// Settings.ini, looked at once a second while the game runs.
SettingsWatch settingsWatch{settingsPath()};
}  // namespace

void reportFailure(std::exception_ptr failure) noexcept {
  std::string message;  // stays empty when there is no memory for it
  bool standard = false;
  try {
    if (failure) std::rethrow_exception(failure);
    message = "No exception captured.";
  } catch (const std::exception& error) {
    standard = true;
    try {
      message = std::string("Fatal: ") + error.what() + ", check the logs for more info.";
    } catch (...) {
      standard = false;  // no memory for the message: the first line stands alone
    }
  } catch (...) {
    message = "No exception captured.";
  }
  failures.failed(message);
  if (!standard) return;
  try {
    showNotice(message.c_str());
  } catch (...) {
    // The host failed the notice: the log has the message.
  }
}

void forgetPassHistory() noexcept {
  statusWriter = StatusFileWriter{};
  failures = FailureLog{};
  relayNotices = RelayNotices{};
  settingsWatch = SettingsWatch{settingsPath()};
}

void startScript() noexcept {
  forgetPassHistory();
  try {
    scriptWait(500);
    settingsWatch.starting(steadyNow());
    initSettings();
    return;
  } catch (...) {
    reportFailure(std::current_exception());
  }
  try {
    installSettings(defaultSettings());
  } catch (...) {
    // Not even the defaults fit in memory: lookups give empty text, switches read as off.
  }
}

}  // namespace hapticfeed

void runFramePass() noexcept {
  using namespace hapticfeed;
  const auto now = steadyNow();
  bool failed = false;
  try {
    refreshPlayerCharacter();
    StatusRecord& record = statusRecord();
    classifyActivity(record);
    sampleVitalSigns(record);
    statusWriter.update(composeStatusText(record, getSetting(contract::setting::kLeftTriggerMode)),
                        now);
    failures.passed();
  } catch (...) {
    failed = true;
    reportFailure(std::current_exception());
  }
  // Also after a failed pass: a setting that fails every pass is mended in the file.
  try {
    settingsWatch.look(now);
  } catch (...) {
    failed = true;
    reportFailure(std::current_exception());
  }
  relayNotices.afterPass(failed, now);
}
