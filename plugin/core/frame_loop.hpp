#pragma once
// The script's frame loop, a piece at a time: ScriptMain (script_main.hpp) runs it, and tests and
// hosts drive the pieces one at a time.

#include <exception>

namespace hapticfeed {

// The start of the script: forgets the passes before (the first pass writes at once),
// scriptWait(500), then initSettings. A failure in either is handled like a failed pass (log lines
// and notice), and the store is then set to the built-in defaults, so the frame loop always has
// settings.
void startScript() noexcept;

// Forgets the status file's last write, so the next pass writes at once whatever its text, and any
// failure in progress, so the next failure is logged in full.
void forgetPassHistory() noexcept;

// Logs "Something wrong happened", then for a standard exception "Fatal: <what>, check the logs for
// more info." (also shown on screen, every time), and for anything else "No exception captured.".
// The same failure again in the next passes is not logged again: it is counted, and the count
// logged at most once a minute and when a pass completes again.
void reportFailure(std::exception_ptr failure) noexcept;

}  // namespace hapticfeed

// One pass of the frame loop, everything but the closing scriptWait(0): refresh the player
// character, sample, compose the status text and write the file when due; a failure is logged and
// shown on screen.
void runFramePass() noexcept;
