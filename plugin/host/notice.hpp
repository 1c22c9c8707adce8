#pragma once
// A short text for the player, on screen.

namespace hapticfeed {

// Puts a text on screen as an objective line: make the text value, set, print and clear it.
void showNotice(const char* text);

}  // namespace hapticfeed
