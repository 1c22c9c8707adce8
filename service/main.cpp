// padrelay: drives a DualSense's adaptive triggers and light bar from the game's status file.

#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "driver/controller_driver.hpp"
#include "driver/hidapi_transport.hpp"
#include "log.hpp"
#include "platform/wakeup.hpp"
#include "service.hpp"

int main(int argc, char** argv) {
  // Answered before the log is opened, so that asking for help keeps the last run's log.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (const auto status = answer_command_line(arguments, std::cout, std::cerr)) return *status;

  Log log("padrelay.log", std::cout);
  try {
    const auto wakeup = make_wakeup();
    wakeup->install_interrupt_handler();
    return run_service(log, *wakeup, [&log]() -> std::unique_ptr<Controller> {
      return ControllerDriver::open(make_hidapi_transport(),
                                    [&log](const std::string& text) { log.log(text); });
    });
  } catch (const std::exception& failure) {
    log.log(std::string("padrelay stopped: ") + failure.what());
    return 1;
  }
}
