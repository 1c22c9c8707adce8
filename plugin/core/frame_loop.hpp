#pragma once
// The pieces of ScriptMain (script_main.hpp) that tests and hosts drive one at a time.

#include <exception>

namespace hapticfeed {

// The start of the script: forgets the passes before (the first pass writes at once),
// scriptWait(500), then initSettings. A failure in either is handled like
// a failed pass (log lines and notice), and the store is then set to the built-in defaults, so the
// frame loop always has settings. Gives what initSettings gave (true), or true after a failure.
bool startScript() noexcept;

// Forgets the status file's last write, so the next pass writes at once whatever its text, and any
// failure in progress, so the next failure is logged in full.
void forgetPassHistory() noexcept;

// Logs "Something wrong happened", then for a standard exception "Fatal: <what>, check the logs for
// more info." (also shown on screen, every time), and for anything else "No exception captured.".
// The same failure again in the next passes is not logged again: it is counted, and the count
// logged at most once a minute and when a pass completes again.
void reportFailure(std::exception_ptr failure) noexcept;

// Puts a text on screen as an objective line: make the text value, set, print and clear it.
void showNotice(const char* text);

}  // namespace hapticfeed
