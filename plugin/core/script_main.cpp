#include "core/script_main.hpp"

#include "core/frame_loop.hpp"
#include "host/script_hook.hpp"
#include "relay/relay_start.hpp"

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

void ScriptMain() noexcept {
  hapticfeed::startScript();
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
