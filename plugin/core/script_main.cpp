#include "core/script_main.hpp"

#include <string>

#include "core/frame_loop.hpp"
#include "core/player_character.hpp"
#include "core/status_file.hpp"
#include "host/native_invoker.hpp"
#include "host/script_hook.hpp"
#include "sampling/activity.hpp"
#include "sampling/vital_signs.hpp"
#include "settings/plugin_log.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {
constexpr std::uint64_t kMakeTextValue = 0xFA925AC00EB830B9;
constexpr std::uint64_t kSetObjective = 0xFA233F8FE190514C;
constexpr std::uint64_t kPrintObjective = 0xE9990552DEC71600;
constexpr std::uint64_t kClearObjective = 0xDFF0D417277B41F8;
constexpr std::int32_t kLiteralTextKind = 10;
}  // namespace

void showNotice(const char* text) {
  const Value64 textValue = native64(kMakeTextValue, kLiteralTextKind, "LITERAL_STRING", text);
  invokeNative(kSetObjective, textValue);
  invokeNative(kPrintObjective);
  invokeNative(kClearObjective);
}

void reportFailure(std::exception_ptr failure) noexcept {
  writeLog("Something wrong happened");
  try {
    if (failure) std::rethrow_exception(failure);
    writeLog("No exception captured.");
  } catch (const std::exception& error) {
    try {
      const std::string message =
          std::string("Fatal: ") + error.what() + ", check the logs for more info.";
      writeLog(message);
      showNotice(message.c_str());
    } catch (...) {
      // No memory for the message, or the host failed the notice: the first line stands alone.
    }
  } catch (...) {
    writeLog("No exception captured.");
  }
}

bool startScript() noexcept {
  try {
    scriptWait(500);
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
  try {
    hapticfeed::refreshPlayerCharacter();
    hapticfeed::classifyActivity();
    hapticfeed::sampleVitalSigns();
    hapticfeed::writeStatusFile(
        hapticfeed::composeStatusText(hapticfeed::getSetting("LeftTriggerMode")));
  } catch (...) {
    hapticfeed::reportFailure(std::current_exception());
  }
}

void ScriptMain() noexcept {
  if (!hapticfeed::startScript()) return;
  for (;;) {
    runFramePass();
    try {
      scriptWait(0);
    } catch (...) {
      hapticfeed::reportFailure(std::current_exception());
    }
  }
}
