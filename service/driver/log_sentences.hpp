#pragma once
// Every sentence the driver says in the log, in plain words for a player: the pad's loss and
// return, other programs on the pad, padrelay's answers to them, and why an open or the first
// report failed. Portable: the platform files only gather the facts.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/hid_transport.hpp"
#include "driver/pad_link.hpp"

inline constexpr const char* kLostText = "DualSense disconnected, waiting for it to come back...";
inline constexpr const char* kBackText = "DualSense reconnected";

// Holders of the pad, as the holder roll finds them come and go.
std::string holder_found_text(const PadHolder& holder);
std::string holder_gone_text(const PadHolder& holder);

// For a player who finds Steam on the pad. Steam opens the pad shared and sends its own light-bar
// colour and player LEDs, and rumble, but never trigger effects; the game gets the DualSense's
// buttons only through Steam Input (or a remapper), so turning Steam off would cost the input and
// gain nothing.
inline constexpr const char* kSteamAdvice =
    "Steam: keep Steam Input on for this game (it brings the DualSense's buttons to the game); "
    "Steam sends no trigger effects, and padrelay puts its light bar back when Steam changes it";

// When padrelay starts answering another program's reports (once a spell of them). The light bar
// cannot be read back, so its answer never claims a change.
inline constexpr const char* kAnswerLightBarText =
    "another program wrote to the DualSense; padrelay sets its light bar back, and again at most "
    "once a minute while that program goes on";
inline constexpr const char* kAnswerTriggersText =
    "another program changed the DualSense's triggers; padrelay sets its own back";
// A pad that never echoed padrelay's stamp, said once.
inline constexpr const char* kNoEchoText =
    "this DualSense does not report which program last wrote to it; padrelay will not notice "
    "other programs' changes";
// When padrelay stops answering a program that keeps changing the triggers: the one change the pad
// shows. Names the holders where the system tells them (Linux).
std::string triggers_contested_text(const std::vector<PadHolder>& holders);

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

// Every sentence for a pad padrelay could not take, for the log (after "failed to initialize
// controller: ", or alone when a return is refused).
std::string pad_trouble_text(const PadTroubleFacts& facts);
