// A relay started by the game (--game-pid): it ends itself, cleanly, when the game's process ends,
// and leaves quietly when another relay already runs. The game here is a child process of the test.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "relay_fixture.hpp"

extern char** environ;

namespace relay_e2e {
namespace {

// A process that stands in for the game: it waits until it is killed.
class StandInGame {
 public:
  StandInGame() {
    char sleep[] = "sleep";
    char forever[] = "600";
    char* argv[] = {sleep, forever, nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~StandInGame() { end(); }
  StandInGame(const StandInGame&) = delete;
  StandInGame& operator=(const StandInGame&) = delete;

  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Runs the relay as `padrelay --game-pid PID`.
std::vector<std::string> with_game_pid(pid_t pid) {
  return {"/bin/sh", "-c", "exec \"$0\" --game-pid " + std::to_string(pid)};
}

class StartedByTheGame : public RelayTest {
 protected:
  StandInGame game_;
};

TEST_F(StartedByTheGame, EndsCleanlyWhenTheGameEnds) {
  ASSERT_GT(game_.pid(), 0);
  write_status(ok_status("GUN_MANUAL"));
  options_.launcher = with_game_pid(game_.pid());
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90}), .bar = BarControl::Host}));
  ASSERT_TRUE(vds::wait_until([&] { return fs::exists(work() / "padrelay.state"); }));

  game_.end();
  const auto status = relay_->wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "the relay outlived the game";
  EXPECT_EQ(*status, 0);
  const auto all = lines();
  ASSERT_GE(all.size(), 2U);
  EXPECT_EQ(all.end()[-2], "the game has ended");
  EXPECT_EQ(all.back(), "Closing");
  EXPECT_TRUE(
      reaches({.right = trigger(kOff), .left = trigger(kOff), .bar = BarControl::Released}));
  EXPECT_FALSE(fs::exists(work() / "padrelay.state"));
}

TEST_F(StartedByTheGame, AGameAlreadyGoneEndsTheRelayAtOnce) {
  const pid_t gone = game_.pid();
  game_.end();
  options_.launcher = with_game_pid(gone);
  start("usb", false);
  const auto status = relay_->wait_exit(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(count_line("the game has ended"), 1U);
}

TEST_F(StartedByTheGame, LeavesQuietlyWhenAnotherRelayRuns) {
  write_status(ok_status("GUN_MANUAL"));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90})}));

  vds::RelaySetup second = options_;
  relay_under_test().complete(second);
  second.launcher = with_game_pid(game_.pid());
  second.work_dir = root_.path() / "second";
  second.extra_env = {{"XDG_RUNTIME_DIR", root_.path().string()}};
  fs::create_directories(second.work_dir);
  fs::create_directories(root_.path() / "second-root");
  vds::RelayProcess by_the_game(second, root_.path() / "second-root");
  by_the_game.start();
  EXPECT_EQ(by_the_game.wait_exit(), 0);
  EXPECT_EQ(by_the_game.console(), "");
  EXPECT_FALSE(fs::exists(second.work_dir / "padrelay.log"));
  interrupt_and_expect_clean_exit();
}

}  // namespace
}  // namespace relay_e2e
