// The relay's state file, padrelay.state beside the status file, as the real padrelay keeps it on
// the virtual pad: through a start without a pad, the pad's arrival, its loss and return, and the
// relay's end, clean or not.

#include <signal.h>

#include <string>

#include "relay_fixture.hpp"

namespace relay_e2e {
namespace {

class RelayState : public RelayTest {
 protected:
  fs::path state_path() const { return work() / "padrelay.state"; }
  std::string state() const {
    std::error_code ignored;
    return fs::exists(state_path(), ignored) ? vds::read_file(state_path()) : std::string();
  }
  // Waits until the state file tells `lines` after its VERSION line.
  testing::AssertionResult says(const std::string& lines) {
    const std::string want = std::string("VERSION=") + PADRELAY_VERSION + "\n" + lines;
    if (vds::wait_until([&] { return state() == want; })) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "state file holds \"" << state() << "\"";
  }
  bool heartbeat_comes() const {
    std::error_code ignored;
    const auto written = fs::last_write_time(state_path(), ignored);
    return vds::wait_until([&] {
      std::error_code error;
      const auto now = fs::last_write_time(state_path(), error);
      return !error && now != written;
    });
  }
};

TEST_F(RelayState, FollowsThePadFromStartToACleanEnd) {
  write_status(ok_status("GUN_MANUAL"));
  start("usb", false);
  ASSERT_TRUE(says("PAD=0\nLINK=NONE\n"));
  // Kept fresh while the relay waits for a pad.
  EXPECT_TRUE(heartbeat_comes());
  relay_->plug(true);
  ASSERT_TRUE(says("PAD=1\nLINK=USB\n"));
  EXPECT_TRUE(heartbeat_comes());
  relay_->plug(false);
  ASSERT_TRUE(says("PAD=0\nLINK=RECONNECTING\n"));
  relay_->plug(true);
  ASSERT_TRUE(says("PAD=1\nLINK=USB\n"));
  interrupt_and_expect_clean_exit();
  EXPECT_FALSE(fs::exists(state_path()));
  EXPECT_FALSE(fs::exists(work() / "padrelay.state.new"));
}

TEST_F(RelayState, TellsTheBluetoothLinkAndIsThereWhileTheStatusFileIsAwaited) {
  start("bluetooth");
  ASSERT_TRUE(wait_line("waiting for input file to appear..."));
  ASSERT_TRUE(says("PAD=1\nLINK=BLUETOOTH\n"));
  EXPECT_TRUE(heartbeat_comes());
  interrupt_and_expect_clean_exit();
  EXPECT_FALSE(fs::exists(state_path()));
}

TEST_F(RelayState, AKilledRelayLeavesItsLastStateToGoStale) {
  write_status(ok_status("GUN_MANUAL"));
  start();
  ASSERT_TRUE(says("PAD=1\nLINK=USB\n"));
  relay_->signal(SIGKILL);
  ASSERT_EQ(relay_->wait_exit(), 128 + SIGKILL);
  // Nothing removes it: the game goes by its age.
  EXPECT_EQ(state(), std::string("VERSION=") + PADRELAY_VERSION + "\nPAD=1\nLINK=USB\n");
}

}  // namespace
}  // namespace relay_e2e
