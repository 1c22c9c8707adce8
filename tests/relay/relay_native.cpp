// The relay under test is the real padrelay, unchanged, with the virtual pad's
// libhidapi-hidraw.so.0 in front of the system's hidapi; a player ends it with a signal.

#include <signal.h>

#include "relay_fixture.hpp"

namespace relay_e2e {
namespace {

StopCase by_signal(const char* name, int sig, const char* bus) {
  return {name, bus, [sig](vds::RelayProcess& relay) { relay.signal(sig); }};
}

}  // namespace

const RelayUnderTest& relay_under_test() {
  static const RelayUnderTest relay{
      [](vds::RelaySetup& setup) {
        setup.program = PADRELAY_PATH;
        setup.pad_dir = VDS_LIBRARY_DIR;
      },
      20s,
      {by_signal("SigintUsb", SIGINT, "usb"), by_signal("SigtermUsb", SIGTERM, "usb"),
       // A terminal window closed.
       by_signal("SighupUsb", SIGHUP, "usb"), by_signal("SighupBluetooth", SIGHUP, "bluetooth"),
       by_signal("SigintBluetooth", SIGINT, "bluetooth"),
       by_signal("SigtermBluetooth", SIGTERM, "bluetooth")}};
  return relay;
}

}  // namespace relay_e2e
