// A relay started by the game (--game-pid, or --game-file for a game under Wine or Proton): it
// ends itself, cleanly, when the game's process ends, and leaves quietly when another relay already
// runs. The game here is a child process of the test; for --game-file it holds the file open, as
// Wine's server does too (a copy of sleep named wineserver), which must never count as the game.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "relay_fixture.hpp"

extern char** environ;

namespace relay_e2e {
namespace {

// A process that stands in for the game: it waits until it is killed. Given a file, it holds it
// open from its start, under the name `name` (a copy of sleep in `folder`).
class StandInGame {
 public:
  StandInGame() {
    char sleep[] = "sleep";
    char forever[] = "600";
    char* argv[] = {sleep, forever, nullptr};
    if (::posix_spawnp(&pid_, "sleep", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  StandInGame(const fs::path& folder, const std::string& name, const fs::path& file) {
    const fs::path program = folder / name;
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, file.c_str(), O_RDONLY, 0);
    std::string path = program.string();
    char forever[] = "600";
    char* argv[] = {path.data(), forever, nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Holding it once it runs as itself.
    const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
    EXPECT_TRUE(vds::wait_until([&] {
      std::string shown;
      std::getline(std::ifstream(comm) >> std::ws, shown);
      return shown == name.substr(0, 15);
    }));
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

// Runs the relay as `padrelay --game-file FILE`.
std::vector<std::string> with_game_file(const std::string& file) {
  return {"/bin/sh", "-c", "exec \"$0\" --game-file " + file};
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

// Under Wine: the game and Wine's server hold the file; the relay waits on the game alone.
TEST_F(StartedByTheGame, EndsCleanlyWhenTheGameThatHoldsItsFileEnds) {
  const fs::path file = work() / "padrelay.game";
  std::ofstream(file) << "held";
  StandInGame wineserver(root_.path(), "wineserver", file);
  StandInGame game(root_.path(), "RDR2.exe", file);
  ASSERT_GT(game.pid(), 0);
  write_status(ok_status("GUN_MANUAL"));
  options_.launcher = with_game_file("padrelay.game");
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90}), .bar = BarControl::Host}));
  EXPECT_EQ(count_line("started by the game (process " + std::to_string(game.pid()) +
                       ", which holds padrelay.game), ends with it"),
            1U);

  game.end();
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

// Only Wine's server holds the file (the game never wrote through its handle): the relay says it
// cannot find the game, and ends once the status file has stood still for its bound.
TEST_F(StartedByTheGame, WithoutItsGameEndsWhenTheStatusFileStandsStill) {
  const fs::path file = work() / "padrelay.game";
  std::ofstream(file) << "held";
  StandInGame wineserver(root_.path(), "wineserver", file);
  write_status(ok_status("GUN_MANUAL"));
  options_.launcher = with_game_file("padrelay.game");
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90})}));
  EXPECT_EQ(count_line("started by the game, but no process holds padrelay.game (besides Wine's "
                       "server); padrelay ends once the game has not written its status file for "
                       "10 s"),
            1U);
  const auto status = relay_->wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << "the relay outlived the game's status file";
  EXPECT_EQ(*status, 0);
  const auto all = lines();
  ASSERT_GE(all.size(), 2U);
  EXPECT_EQ(all.end()[-2], "the game has not written inputs.dat for 10 s; taking it as ended");
  EXPECT_TRUE(
      reaches({.right = trigger(kOff), .left = trigger(kOff), .bar = BarControl::Released}));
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
