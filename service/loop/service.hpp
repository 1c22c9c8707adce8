#pragma once
// padrelay's life: open the controller, read the settings, wait for the status file, then relay it
// to the pad until interrupted.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "contract/bridge_contract.hpp"
#include "driver/controller.hpp"

class Log;
class Wakeup;

// Opens the pad; throws an exception whose what() says why it could not.
using OpenController = std::function<std::unique_ptr<Controller>()>;

struct ServiceTiming {
  std::chrono::milliseconds open_retry{5000};
  // The status file is read at least this often, in case a file notification was missed.
  std::chrono::milliseconds safety_pass{1000};
  // For a relay that the game started but cannot find: the game counts as ended once the status
  // file has not changed for this long (loop/game_silence.hpp). None: the relay ends on an
  // interrupt or on the wakeup's GameEnded.
  std::optional<std::chrono::milliseconds> game_silence;
};

// Runs the service from "Initializaing" to "Closing" and returns the exit status; an interrupt or
// the game's end (a GameEnded wake, or the silence above) ends it. The log is open
// and the interrupt handler installed before this is called.
int run_service(Log& log, Wakeup& wakeup, const OpenController& open_controller,
                const std::filesystem::path& settings_path = contract::kSettingsFileName,
                const ServiceTiming& timing = {});
