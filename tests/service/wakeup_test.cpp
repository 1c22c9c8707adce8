#include "platform/wakeup.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include "log_capture.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous bound for another thread to get going on a loaded machine.
constexpr auto kLong = 30s;

// The wait's rules, on handles that fire as a test says: what comes first, and what waits for the
// next call.
class ScriptedHandles final : public WaitHandles {
 public:
  explicit ScriptedHandles(std::vector<Fired> script) : script_(std::move(script)) {}
  void take_over_interrupts() override {}
  void request_interrupt() override { interrupted_ = true; }
  bool interrupted() const override { return interrupted_; }
  void watch_status_file(const std::filesystem::path&) override {}
  void watch_settings_file(const std::filesystem::path&) override {}
  void watch_game(std::uint32_t) override {}
  void rearm() override {}
  Fired wait(std::chrono::nanoseconds) override {
    if (next_ == script_.size()) {
      ADD_FAILURE() << "waited more often than the script says";
      return Fired{true, false, false};
    }
    return script_[next_++];
  }

 private:
  std::vector<Fired> script_;
  std::size_t next_ = 0;
  bool interrupted_ = false;
};

TEST(Wakeup, TheWaitsRules) {
  using Fired = WaitHandles::Fired;
  const Fired status{false, true, false};
  const Fired settings{false, false, true};
  const Fired both{false, true, true};
  const Fired interrupt{true, false, false};
  const Fired game_ended{false, false, false, true};
  const Fired game_and_status{false, true, false, true};
  const struct {
    const char* what;
    std::vector<Fired> script;
    std::vector<Wake> wakes;
  } cases[] = {
      {"each change as it comes", {status, settings}, {Wake::FileChanged, Wake::SettingsChanged}},
      {"both at once: the status file first, the settings at once on the next call",
       {both, status},
       {Wake::FileChanged, Wake::SettingsChanged, Wake::FileChanged}},
      {"an interrupt beats a settings change left over",
       {both, interrupt},
       {Wake::FileChanged, Wake::SettingsChanged, Wake::Interrupt}},
      {"a wait that fires nothing waits again", {Fired{}, Fired{}, status}, {Wake::FileChanged}},
      {"the game's end is sticky: no later wait sleeps",
       {game_ended},
       {Wake::GameEnded, Wake::GameEnded, Wake::GameEnded}},
      {"the game's end beats a change in the same wait",
       {both, game_and_status},
       {Wake::FileChanged, Wake::SettingsChanged, Wake::GameEnded, Wake::GameEnded}},
      {"an interrupt beats the game's end", {game_ended, interrupt}, {Wake::GameEnded}},
  };
  for (const auto& c : cases) {
    const auto wakeup = make_wakeup(std::make_unique<ScriptedHandles>(c.script));
    for (const Wake expected : c.wakes) {
      EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), expected) << c.what;
    }
  }
  {
    // After the game's end, an interrupt still comes first.
    const auto wakeup =
        make_wakeup(std::make_unique<ScriptedHandles>(std::vector<Fired>{game_ended}));
    EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::GameEnded);
    wakeup->request_interrupt();
    EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt);
  }
  // An interrupt is sticky, and a passed deadline ends the wait without waiting.
  const auto wakeup = make_wakeup(std::make_unique<ScriptedHandles>(std::vector<Fired>{}));
  EXPECT_EQ(wakeup->wait_until(Clock::now() - 1ms), Wake::Timeout);
  wakeup->request_interrupt();
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt);
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt);
}

// The game's process, watched through the system: a child of the test that sleeps until killed.
TEST(Wakeup, TheGamesEndWakesAtOnceAndAMissingGameHasEnded) {
  char sleep[] = "sleep";
  char forever[] = "600";
  char* argv[] = {sleep, forever, nullptr};
  pid_t game = -1;
  ASSERT_EQ(::posix_spawnp(&game, "sleep", nullptr, nullptr, argv, environ), 0);
  const auto wakeup = make_wakeup();
  wakeup->watch_game(static_cast<std::uint32_t>(game));
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 20ms), Wake::Timeout) << "the game runs";

  // Not yet reaped: the end counts, not the child's last word to its parent.
  ::kill(game, SIGKILL);
  const auto killed = Clock::now();
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::GameEnded);
  EXPECT_LT(Clock::now() - killed, kLong);
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::GameEnded) << "sticky";
  ::waitpid(game, nullptr, 0);

  // The reaped game's id now names no process.
  const auto late = make_wakeup();
  late->watch_game(static_cast<std::uint32_t>(game));
  EXPECT_EQ(late->wait_until(Clock::now() + kLong), Wake::GameEnded);
}

TEST(Wakeup, TimesOutNoEarlierThanTheDeadline) {
  const auto wakeup = make_wakeup();
  const auto deadline = Clock::now() + 20ms;
  EXPECT_EQ(wakeup->wait_until(deadline), Wake::Timeout);
  EXPECT_GE(Clock::now(), deadline);
  EXPECT_EQ(wakeup->wait_until(Clock::now() - 1s), Wake::Timeout);
}

TEST(Wakeup, AnInterruptEndsEveryWaitAtOnce) {
  const auto wakeup = make_wakeup();
  std::thread other([&] { wakeup->request_interrupt(); });
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt);
  other.join();
  EXPECT_TRUE(wakeup->interrupted());
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt) << "sticky";
}

TEST(Wakeup, SigtermSigintAndSighupAreInterrupts) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const auto wakeup = make_wakeup();
    wakeup->take_over_interrupts();
    std::raise(signal);
    EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt) << signal;
  }
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGHUP, SIG_DFL);
}

TEST(Wakeup, ChangesOfTheWatchedNameWakeOthersDoNot) {
  TempFolder folder;
  const auto wakeup = make_wakeup();
  wakeup->watch_status_file(folder / "inputs.dat");

  folder.write("other.txt", "x");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 50ms), Wake::Timeout);

  folder.write("inputs.dat", "MODE=OFF");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
  // Everything the write queued was taken in that wake.
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 50ms), Wake::Timeout);

  // A change of the file's attributes wakes too.
  folder.write("inputs.dat", "MODE=RELOAD");
  std::filesystem::permissions(folder / "inputs.dat", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);

  std::filesystem::remove(folder / "inputs.dat");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
}

TEST(Wakeup, AFolderThatAppearsLaterWakesAndIsWatched) {
  TempFolder folder;
  const auto wakeup = make_wakeup();
  wakeup->watch_status_file(folder / "game" / "inputs.dat");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 10ms), Wake::Timeout);
  // The folder's parent is watched for it: the file may be in it by the time the relay looks.
  std::filesystem::create_directory(folder / "game");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
  folder.write("game/inputs.dat", "MODE=OFF");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
}

// The settings file wakes as a change of its own, once written and closed, whether it shares the
// status file's folder or lies elsewhere; a change of both in one wait comes as two wakes.
TEST(Wakeup, TheSettingsFileWakesAsSettingsChanged) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "one folder" : "two folders");
    TempFolder folder;
    std::filesystem::create_directory(folder / "game");
    const std::string status = shared ? "inputs.dat" : "game/inputs.dat";
    const auto wakeup = make_wakeup();
    wakeup->watch_settings_file(folder / "Settings.ini");
    wakeup->watch_status_file(folder / status);

    folder.write("Settings.ini", "TriggerStrength=50\n");
    EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::SettingsChanged);
    EXPECT_EQ(wakeup->wait_until(Clock::now() + 50ms), Wake::Timeout);

    folder.write(status, "MODE=OFF");
    EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
    EXPECT_EQ(wakeup->wait_until(Clock::now() + 50ms), Wake::Timeout);

    folder.write("Settings.ini", "TriggerStrength=60\n");
    folder.write(status, "MODE=RELOAD");
    std::vector<Wake> wakes;
    while (wakes.size() < 2) {
      const Wake wake = wakeup->wait_until(Clock::now() + kLong);
      if (wake == Wake::Timeout) break;
      if (wakes.empty() || wakes.back() != wake) wakes.push_back(wake);
    }
    std::sort(wakes.begin(), wakes.end());
    EXPECT_EQ(wakes, (std::vector<Wake>{Wake::FileChanged, Wake::SettingsChanged}));
  }
}

// The folder watch follows the folder, not its name: after each change of the folder itself the
// file at the old name must still wake the relay, without waiting for a safety pass.
TEST(Wakeup, TheWatchFollowsTheFolderRenamedOrDeletedAndMadeAgain) {
  const struct {
    const char* name;
    void (*change)(const std::filesystem::path& folder);
  } cases[] = {
      {"renamed and made again",
       [](const std::filesystem::path& game) {
         std::filesystem::rename(game, game.string() + ".old");
         std::filesystem::create_directory(game);
       }},
      {"deleted and made again",
       [](const std::filesystem::path& game) {
         std::filesystem::remove_all(game);
         std::filesystem::create_directory(game);
       }},
      {"renamed away and back",
       [](const std::filesystem::path& game) {
         std::filesystem::rename(game, game.string() + ".away");
         std::filesystem::rename(game.string() + ".away", game);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::create_directory(folder / "game");
    const auto wakeup = make_wakeup();
    wakeup->watch_status_file(folder / "game" / "inputs.dat");
    c.change(folder / "game");
    // Take every wake the change itself gave.
    while (wakeup->wait_until(Clock::now() + 100ms) != Wake::Timeout) {
    }
    folder.write("game/inputs.dat", "MODE=OFF");
    // Changed, or written and closed: whichever the events read in the one wake end with.
    EXPECT_NE(wakeup->wait_until(Clock::now() + kLong), Wake::Timeout);
  }
}

}  // namespace
