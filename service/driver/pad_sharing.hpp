#pragma once
// Other programs on the pad, in the words the log uses: who holds it besides padrelay (named once
// while they stay, and said gone once they left), and why an open or the first report failed.
// Portable: the platform files only gather the facts.

#include <cstdint>
#include <string>
#include <vector>

// A process that holds the pad's device open, as the system names it (Linux: /proc/PID/comm).
struct PadHolder {
  int pid = 0;
  std::string name;

  friend auto operator<=>(const PadHolder&, const PadHolder&) = default;
};

// For a player who finds Steam on the pad. Steam opens the pad shared and sends its own light-bar
// colour and player LEDs, and rumble, but never trigger effects; the game gets the DualSense's
// buttons only through Steam Input (or a remapper), so turning Steam off would cost the input and
// gain nothing.
inline constexpr const char* kSteamAdvice =
    "Steam: keep Steam Input on for this game (it brings the DualSense's buttons to the game); "
    "Steam sends no trigger effects, and padrelay puts its light bar back when Steam changes it";

// The holders named so far. Asked only at the moments the driver looks (open, a failed write, the
// pad's return), never on a timer, so a holder that came and went between two looks is never named.
class HolderRoll {
 public:
  // The log lines for the holders found now: those gone since the last look, then those new, each
  // Steam process followed by the advice. Holders named before and still there give no line.
  std::vector<std::string> update(std::vector<PadHolder> found);
  // The names of the holders now known, each once, in the order of their pids.
  std::vector<std::string> names() const;

 private:
  std::vector<PadHolder> named_;  // sorted
};

// Why padrelay could not take the pad.
enum class PadTrouble : std::uint8_t {
  NotFound,            // no DualSense listed
  NotOpened,           // listed, but no open succeeded
  FirstReportRefused,  // opened, but the pad's first report did not go out
};

struct PadTroubleFacts {
  PadTrouble trouble = PadTrouble::NotFound;
  // Another program has the pad to itself (Windows: opened without sharing), so this one's opens
  // fail or its handle cannot write.
  bool held_exclusively = false;
  // An installed driver that hides devices from programs not on its list ("" none).
  std::string hiding_driver;
  std::string link;    // FirstReportRefused: "USB" or "Bluetooth"
  std::string detail;  // NotOpened: the system's own words, "" when it had none
};

// The plain-words account for the log (after "failed to initialize controller: ").
std::string pad_trouble_text(const PadTroubleFacts& facts);
