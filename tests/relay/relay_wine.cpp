// The relay under test is padrelay_vds.exe under Wine: padrelay.exe with the virtual pad linked in
// place of hidapi, so that its Windows loop (folder change notification, waitable timer, console
// control handler) runs against a pad whose every report is decoded into the trace. It runs in the
// Wine prefix that tests/sim prepares.
//
// Ending it: Wine turns SIGINT into Ctrl+C, as it does for Ctrl+C typed in a terminal. Wine's
// console sends neither Ctrl+Break nor a close to a program without a console window
// (GenerateConsoleCtrlEvent refuses Ctrl+Break), so console_event.exe delivers those the way the
// console host does: a thread in the relay's process runs the system's control routine.

#include <signal.h>

#include <map>
#include <string>

#include "relay_fixture.hpp"
#include "sim_test_support.hpp"

namespace relay_e2e {
namespace {

const std::map<std::string, std::string> kWineEnvironment = {{"WINEPREFIX", WINE_PREFIX},
                                                             {"WINEDEBUG", "-all"}};

// The relay's Windows process id, from the pad's first trace line.
std::string windows_pid(const vds::RelayProcess& relay) {
  for (const auto& e : relay.trace()) {
    if (e.ev == "init") return e.get("pid");
  }
  return {};
}

enum ConsoleEvent { kCtrlBreak = 1, kConsoleClosed = 2 };

StopCase by_control_routine(const char* name, ConsoleEvent event, const char* bus) {
  return {name, bus, [event](vds::RelayProcess& relay) {
            const std::string pid = windows_pid(relay);
            ASSERT_FALSE(pid.empty());
            const auto delivered =
                simtest::run_process({WINE64_PATH, CONSOLE_EVENT_PATH, pid, std::to_string(event)},
                                     relay.work_dir(), kWineEnvironment);
            EXPECT_EQ(delivered.exit_code, 0) << delivered.output;
          }};
}

StopCase by_ctrl_c(const char* name, const char* bus) {
  return {name, bus, [](vds::RelayProcess& relay) { relay.signal(SIGINT); }};
}

}  // namespace

const RelayUnderTest& relay_under_test() {
  static const RelayUnderTest relay{
      [](vds::RelaySetup& setup) {
        setup.program = PADRELAY_VDS_PATH;
        setup.launcher = {WINE64_PATH};
        setup.extra_env.insert(setup.extra_env.end(), kWineEnvironment.begin(),
                               kWineEnvironment.end());
      },
      // Wine starts a program in a second or two, more on a busy machine or a cold wineserver.
      60s,
      {by_ctrl_c("CtrlCUsb", "usb"), by_ctrl_c("CtrlCBluetooth", "bluetooth"),
       by_control_routine("CtrlBreakUsb", kCtrlBreak, "usb"),
       by_control_routine("ConsoleClosedUsb", kConsoleClosed, "usb"),
       by_control_routine("ConsoleClosedBluetooth", kConsoleClosed, "bluetooth")}};
  return relay;
}

}  // namespace relay_e2e
