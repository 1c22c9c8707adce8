#pragma once
// Other programs on the pad, in the words the log uses: who holds it besides padrelay (named once
// while they stay, and said gone once they left), and why an open or the first report failed.
// Portable: the platform files only gather the facts.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/pad_link.hpp"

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

// When padrelay answers another program's report (once a spell of them), and when it stops.
inline constexpr const char* kAnswerLightBarText =
    "another program wrote to the DualSense; padrelay sets its light bar back";
inline constexpr const char* kAnswerTriggersText =
    "another program changed the DualSense's triggers; padrelay sets its own back";
// A pad that never echoed padrelay's stamp, said once.
inline constexpr const char* kNoEchoText =
    "this DualSense does not report which program last wrote to it; padrelay will not notice "
    "other programs' changes";
// Names the holders where the system tells them (Linux).
std::string answers_stopped_text(const std::vector<PadHolder>& holders);

// The holders named so far. Asked only at the moments the driver looks (open, a failed write, the
// pad's return), never on a timer, so a holder that came and went between two looks is never named.
class HolderRoll {
 public:
  // The log lines for the holders found now: those gone since the last look, then those new, each
  // Steam process followed by the advice. Holders named before and still there give no line.
  std::vector<std::string> update(std::vector<PadHolder> found);
  // The names of the holders now known, each once, in the order of their pids.
  std::vector<std::string> names() const;
  const std::vector<PadHolder>& holders() const { return named_; }

 private:
  std::vector<PadHolder> named_;  // sorted
};

// Why padrelay could not take the pad.
enum class PadTrouble : std::uint8_t {
  NotFound,            // no DualSense listed
  AccessDenied,        // listed, but the system refuses this user its device (Linux: no udev rule)
  LinkUntold,          // opened, but neither the system nor the pad tells USB from Bluetooth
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
  PadLink link = PadLink::None;  // FirstReportRefused: Usb or Bluetooth
  std::string path;              // AccessDenied: the device node refused
  std::string detail;            // NotOpened: the system's own words, "" when it had none
};

// Every sentence for a pad padrelay could not take, in plain words, for the log (after "failed to
// initialize controller: ", or alone when a return is refused).
std::string pad_trouble_text(const PadTroubleFacts& facts);
