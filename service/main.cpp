// padrelay: drives a DualSense's adaptive triggers and light bar from the game's status file.

#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "console/log.hpp"
#include "driver/controller_driver.hpp"
#include "driver/system_transport.hpp"
#include "loop/command_line.hpp"
#include "loop/game_silence.hpp"
#include "loop/service.hpp"
#include "platform/console.hpp"
#include "platform/file_holder.hpp"
#include "platform/instance_lock.hpp"
#include "platform/wakeup.hpp"

namespace {

// A relay the game started ends with it: the game's process goes into the one wait; one that
// cannot be found leaves the relay to end once the game's status file stands still.
ServiceTiming end_with_the_game(const RunOptions& options, Wakeup& wakeup, Log& log) {
  ServiceTiming timing;
  if (options.game_pid) {
    log.log("started by the game (process " + std::to_string(*options.game_pid) +
            "), ends with it");
    wakeup.watch_game(*options.game_pid);
  } else if (options.game_file) {
    const std::string name = options.game_file->string();
    if (const auto holder = find_file_holder(*options.game_file)) {
      log.log("started by the game (process " + std::to_string(*holder) + ", which holds " + name +
              "), ends with it");
      wakeup.watch_game(*holder);
    } else {
      timing.game_silence = GameSilence::kBound;
      log.log("started by the game, but no process holds " + name +
              " (besides Wine's server); padrelay ends once the game has not written its status "
              "file for " +
              std::to_string(GameSilence::kBound.count()) + " s");
    }
  }
  return timing;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else: from here on an interrupt is recorded and ends the relay cleanly, however
  // early it comes.
  install_interrupt_handlers();
  // Answered before the log is opened, so that asking for help keeps the last run's log.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  RunOptions options;
  if (const auto status = answer_command_line(arguments, std::cout, std::cerr, options)) {
    return *status;
  }
  // Before the log is opened: a second relay must leave the running one's log as it is.
  std::error_code no_folder;
  const InstanceClaim instance = claim_instance(std::filesystem::current_path(no_folder));
  if (instance.taken_by_another) {
    // Started by the game while a relay of the player's runs: that one goes on, this one has
    // nothing to say.
    if (options.started_by_the_game()) return 0;
    std::cerr << instance.message << std::endl;
    return 1;
  }

  Log log("padrelay.log", std::cout, prepare_console());
  if (!instance.message.empty()) log.log(instance.message);
  try {
    const auto owned_wakeup = make_wakeup();
    Wakeup& wakeup = *owned_wakeup;
    const ServiceTiming timing = end_with_the_game(options, wakeup, log);
    wakeup.take_over_interrupts();
    // hidapi that cannot start will not start on the next try either: the advice goes with the
    // first failure only, and the tries go on as for any other (the system may yet be mended).
    bool advised = false;
    return run_service(
        log, wakeup,
        [&log, &wakeup, &advised]() -> std::unique_ptr<Controller> {
          std::unique_ptr<HidTransport> transport;
          try {
            transport = make_system_transport();
          } catch (const HidStartError& failure) {
            if (std::exchange(advised, true)) throw;
            throw std::runtime_error(failure.advice() + " (" + failure.what() + ")");
          }
          return ControllerDriver::open(
              std::move(transport), [&log](const std::string& text) { log.log(text); },
              wakeup.clock());
        },
        contract::kSettingsFileName, timing);
  } catch (const std::exception& failure) {
    log.log(std::string("padrelay stopped: ") + failure.what());
    return 1;
  }
}
