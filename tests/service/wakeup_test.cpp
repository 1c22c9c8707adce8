#include "platform/wakeup.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "log_capture.hpp"

namespace {

using Clock = Wakeup::Clock;
using namespace std::chrono_literals;

// Generous bound for another thread to get going on a loaded machine.
constexpr auto kLong = 30s;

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
    wakeup->install_interrupt_handler();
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
  wakeup->watch(folder / "inputs.dat");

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
  wakeup->watch(folder / "game" / "inputs.dat");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 10ms), Wake::Timeout);
  // The folder's parent is watched for it: the file may be in it by the time the relay looks.
  std::filesystem::create_directory(folder / "game");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
  folder.write("game/inputs.dat", "MODE=OFF");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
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
    wakeup->watch(folder / "game" / "inputs.dat");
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
