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

TEST(Wakeup, SigtermAndSigintAreInterrupts) {
  for (const int signal : {SIGTERM, SIGINT}) {
    const auto wakeup = make_wakeup();
    wakeup->install_interrupt_handler();
    std::raise(signal);
    EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::Interrupt) << signal;
  }
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

TEST(Wakeup, ChangesOfTheWatchedNameWakeOthersDoNot) {
  TempFolder folder;
  const auto wakeup = make_wakeup();
  wakeup->watch(folder / "inputs.dat");

  folder.write("other.txt", "x");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 50ms), Wake::Timeout);

  folder.write("inputs.dat", "MODE=OFF");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileWritten);
  // Everything the write queued was taken in that wake.
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 50ms), Wake::Timeout);

  // A finished write followed by another change is no longer known to be whole.
  folder.write("inputs.dat", "MODE=RELOAD");
  std::filesystem::permissions(folder / "inputs.dat", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);

  std::filesystem::remove(folder / "inputs.dat");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileChanged);
}

TEST(Wakeup, AFolderThatAppearsLaterIsWatchedOnALaterWait) {
  TempFolder folder;
  const auto wakeup = make_wakeup();
  wakeup->watch(folder / "game" / "inputs.dat");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 10ms), Wake::Timeout);
  std::filesystem::create_directory(folder / "game");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + 10ms), Wake::Timeout);
  folder.write("game/inputs.dat", "MODE=OFF");
  EXPECT_EQ(wakeup->wait_until(Clock::now() + kLong), Wake::FileWritten);
}

}  // namespace
