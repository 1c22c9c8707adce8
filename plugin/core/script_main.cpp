#include "core/script_main.hpp"

#include <string>

#include "contract/bridge_contract.hpp"
#include "core/failure_log.hpp"
#include "core/frame_loop.hpp"
#include "core/platform.hpp"
#include "core/player_character.hpp"
#include "core/plugin_log.hpp"
#include "core/relay_notices.hpp"
#include "core/relay_start.hpp"
#include "core/status_file.hpp"
#include "host/native_invoker.hpp"
#include "host/natives.hpp"
#include "host/script_hook.hpp"
#include "sampling/activity.hpp"
#include "sampling/vital_signs.hpp"
#include "settings/settings_store.hpp"
#include "settings/settings_watch.hpp"

namespace hapticfeed {

namespace {
constexpr std::int32_t kLiteralTextKind = 10;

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

StatusRecord& statusRecord() {
  static StatusRecord record;
  return record;
}

void showNotice(const char* text) {
  const Value64 textValue = native64(natives::kMakeText, kLiteralTextKind, "LITERAL_STRING", text);
  invokeNative(natives::kSetObjective, textValue);
  invokeNative(natives::kPrintObjective);
  invokeNative(natives::kClearObjective);
}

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

bool startScript() noexcept {
  forgetPassHistory();
  try {
    scriptWait(500);
    settingsWatch.starting(steadyNow());
    return initSettings();
  } catch (...) {
    reportFailure(std::current_exception());
  }
  try {
    installSettings(defaultSettings());
  } catch (...) {
    // Not even the defaults fit in memory: lookups give empty text, switches read as off.
  }
  return true;
}

}  // namespace hapticfeed

int onLibraryEntry(void* module, std::uint32_t reason) noexcept {
  try {
    if (reason == 1) {
      scriptRegister(module, &ScriptMain);
    } else if (reason == 0) {
      scriptUnregister(module);
    }
  } catch (...) {
    // The host's registration raised: the loader still gets success, the script just never runs.
  }
  return 1;
}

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

void ScriptMain() noexcept {
  if (!hapticfeed::startScript()) return;
  hapticfeed::startRelayOnce();
  for (;;) {
    runFramePass();
    try {
      scriptWait(0);
    } catch (...) {
      hapticfeed::reportFailure(std::current_exception());
    }
  }
}
