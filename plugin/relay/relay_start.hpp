#pragma once
// A relay that starts with the game: at the start of the script, when StartRelay is on and no
// relay keeps its state file fresh, the plug-in starts padrelay from the game's DualSense folder,
// told to end when the game does. A relay the player started keeps running: the new one finds it
// and leaves quietly.

namespace hapticfeed {

// The folder, under the game's, that holds padrelay and Settings.ini.
inline constexpr char kRelayFolder[] = "DualSense";

// Starts the relay as above, once per game: a script the host starts again starts none. Logs once
// what it did, or why nothing was started.
void startRelayOnce() noexcept;

// Lets the next startRelayOnce try again, as in a fresh game: for tests, which play many games in
// one process.
void forgetRelayStart() noexcept;

}  // namespace hapticfeed
