// Faults a player or a hostile file can cause, tried on the real padrelay binary on the virtual
// pad: signals at awkward moments, a console that went away, pipes in place of its files, its
// folders renamed or deleted under it, files of bad lines rewritten without end, and a second
// relay.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "relay_fixture.hpp"
#include "relay_process.hpp"

namespace {

using namespace relay_e2e;

// Two contents told apart by the right trigger alone.
const std::string kContentA = ok_status("GUN_MANUAL");
const std::string kContentB = ok_status("LASSO_ATTACHED");
const TriggerState kRightA = trigger(kPulse, {0, 90});
const TriggerState kRightB = trigger(kRigid, {0, 190});

void make_fifo(const fs::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

class RelayFault : public RelayTest {
 protected:
  // The console's lines; the log may be gone with its folder.
  std::vector<std::string> console_lines() const { return vds::split_lines(relay_->console()); }

  // Interrupts the relay and checks the orderly end from the console: status 0, "Closing" last.
  void expect_clean_exit_on_console(int sig = SIGINT) {
    relay_->signal(sig);
    const auto status = relay_->wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "padrelay did not end after signal " << sig;
    EXPECT_EQ(*status, 0);
    const auto lines = console_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Closing");
  }

  // Rewrites `status` ten times, alternating A and B a quarter of a second apart, and returns how
  // many of those changes the pad showed. A relay woken by every change shows nearly all of them;
  // one that finds them only on its safety pass, about once a second, shows three at most.
  std::size_t changes_followed(const fs::path& status) {
    const std::size_t before = reports().size();
    for (int write = 0; write < 10; ++write) {
      vds::write_like_plugin(status, write % 2 == 0 ? kContentB : kContentA);
      std::this_thread::sleep_for(250ms);
    }
    const auto all = reports();
    std::size_t changes = 0;
    for (std::size_t i = std::max<std::size_t>(before, 1); i < all.size(); ++i) {
      const bool now_a = all[i].right == kRightA, now_b = all[i].right == kRightB;
      const bool was_a = all[i - 1].right == kRightA, was_b = all[i - 1].right == kRightB;
      changes += (now_a && was_b) || (now_b && was_a) ? 1U : 0U;
    }
    return changes;
  }
};

// ---------------------------------------------------------------------------------------------------
// Signals and the console

class EarlySignal : public RelayFault, public testing::WithParamInterface<int> {};

// A signal that comes before the handlers are in place: the parent started the relay with the
// signal blocked, so it is pending from the first instruction on.
TEST_P(EarlySignal, ClosesCleanlyWithoutTouchingThePad) {
  options_.blocked_signals = {SIGINT, SIGTERM, SIGHUP};
  options_.pending_signal = GetParam();
  write_status(kContentA);
  start();
  const auto status = relay_->wait_exit(20s);
  ASSERT_TRUE(status.has_value()) << "padrelay did not end after an early signal";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Initializaing", "Closing"}));
  EXPECT_EQ(count_events("report"), 0U);
}

INSTANTIATE_TEST_SUITE_P(Signals, EarlySignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

TEST_F(RelayFault, AConsoleThatWentAwayNeverEndsTheRelay) {
  options_.stdout_to_closed_pipe = true;
  write_status(kContentA);
  start();
  ASSERT_TRUE(reaches({.right = kRightA}));
  write_status(kContentB);
  ASSERT_TRUE(reaches({.right = kRightB}));
  EXPECT_TRUE(relay_->running());
  interrupt_and_expect_clean_exit();
  const auto last = last_state();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->right, trigger(kOff));
  EXPECT_EQ(last->bar, BarControl::Released);
  EXPECT_EQ(count_line("input file found at: inputs.dat"), 1U);
}

// ---------------------------------------------------------------------------------------------------
// Pipes in place of files

TEST_F(RelayFault, AStatusFileSwappedForAPipeNeverHangsTheRelay) {
  write_status(kContentA);
  start();
  ASSERT_TRUE(reaches({.right = kRightA}));
  // Swap the name between a pipe and a regular file for three seconds, each swap a change that
  // wakes the relay: a relay that checks the type by name and then opens it is caught in between.
  const fs::path fifo = root_.path() / "fifo.tmp";
  const fs::path file = root_.path() / "file.tmp";
  const auto end = std::chrono::steady_clock::now() + 3s;
  int swaps = 0;
  for (; std::chrono::steady_clock::now() < end; ++swaps) {
    make_fifo(fifo);
    fs::rename(fifo, relay_->status_path());
    vds::write_file(file, kContentA);
    fs::rename(file, relay_->status_path());
  }
  std::cout << swaps << " swaps\n";
  write_status(kContentB);
  EXPECT_TRUE(reaches({.right = kRightB}));
  // Logged when it first failed and recovered; the rest only counted, within the minute.
  EXPECT_LE(count_prefix("input file cannot be read (it is not a regular file)"), 1U);
  interrupt_and_expect_clean_exit();
}

TEST_F(RelayFault, PipesInPlaceOfSettingsAndLogAreRefused) {
  make_fifo(work() / "Settings.ini");
  make_fifo(work() / "padrelay.log");
  write_status(kContentA);
  start();
  EXPECT_TRUE(reaches({.right = kRightA}));
  // Reading the log pipe would block this test: take it away first.
  fs::remove(work() / "padrelay.log");
  expect_clean_exit_on_console();
  const auto console = console_lines();
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console[0],
            "cannot create padrelay.log: it is not a regular file; logging to the console only");
  EXPECT_NE(std::find(console.begin(), console.end(),
                      "failed to read settings file. cannot read Settings.ini: it is not a regular "
                      "file"),
            console.end());
}

// ---------------------------------------------------------------------------------------------------
// Folders renamed, deleted and made again

struct FolderCase {
  const char* name;
  bool working_folder;  // the status file in the relay's own folder, by a relative path
  void (*change)(const fs::path& folder);
};

class FolderChange : public RelayFault, public testing::WithParamInterface<FolderCase> {
 protected:
  void prepare() override {
    if (!GetParam().working_folder) {
      fs::create_directories(game());
      vds::write_file(work() / "Settings.ini", "InputFilePath=" + game().string() + "\n");
    }
  }
  fs::path game() const { return root_.path() / "game"; }
  fs::path folder() const { return GetParam().working_folder ? work() : game(); }
};

TEST_P(FolderChange, TheRelayFollowsTheStatusFileAtOnce) {
  const fs::path status = folder() / "inputs.dat";
  if (!GetParam().working_folder) fs::create_directories(game());
  vds::write_like_plugin(status, kContentA);
  start();
  ASSERT_TRUE(reaches({.right = kRightA}));

  GetParam().change(folder());
  vds::write_like_plugin(status, kContentA);
  EXPECT_GE(changes_followed(status), 6U);
  expect_clean_exit_on_console();
}

INSTANTIATE_TEST_SUITE_P(Ways, FolderChange,
                         testing::Values(FolderCase{"RenamedAndMadeAgain", false,
                                                    [](const fs::path& folder) {
                                                      fs::rename(folder, folder.string() + ".old");
                                                      fs::create_directory(folder);
                                                    }},
                                         FolderCase{"DeletedAndMadeAgain", false,
                                                    [](const fs::path& folder) {
                                                      fs::remove_all(folder);
                                                      fs::create_directory(folder);
                                                    }},
                                         FolderCase{"RenamedAwayAndBack", false,
                                                    [](const fs::path& folder) {
                                                      const fs::path away =
                                                          folder.string() + ".away";
                                                      fs::rename(folder, away);
                                                      std::this_thread::sleep_for(100ms);
                                                      fs::rename(away, folder);
                                                    }},
                                         FolderCase{"WorkingFolderDeletedAndMadeAgain", true,
                                                    [](const fs::path& folder) {
                                                      fs::remove_all(folder);
                                                      fs::create_directory(folder);
                                                    }}),
                         [](const testing::TestParamInfo<FolderCase>& param) {
                           return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------------------------------
// Files of bad lines, rewritten without end

struct FloodCase {
  const char* name;
  std::size_t lines;  // bad lines per content; two bytes each
};

class Flood : public RelayFault, public testing::WithParamInterface<FloodCase> {};

TEST_P(Flood, TheLogStaysSmallAndAnInterruptIsAnswered) {
  // Two contents of nothing but bad lines, rewritten alternately as fast as the writer can.
  const std::string a = [this] {
    // Bad lines only: no "=".
    std::string text;
    for (std::size_t i = 0; i < GetParam().lines; ++i) text += "a\n";
    return text;
  }();
  std::string b = a;
  b[0] = 'b';
  write_status(kContentA);
  start();
  ASSERT_TRUE(reaches({.right = kRightA}));

  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int write = 0; writing; ++write) {
      write_status(write % 2 == 0 ? a : b);
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(4s);
  const auto log_size = fs::file_size(work() / "padrelay.log");
  // The interrupt comes while the writer goes on.
  const auto before = std::chrono::steady_clock::now();
  relay_->signal(SIGINT);
  const auto status = relay_->wait_exit(20s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - before);
  writing = false;
  writer.join();
  std::cout << "log " << log_size << " bytes after 4 s; exit " << took.count()
            << " ms after SIGINT\n";
  ASSERT_TRUE(status.has_value()) << "padrelay did not end after SIGINT";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(lines().back(), "Closing");
  EXPECT_LT(log_size, 16U * 1024U);
  EXPECT_GT(count_prefix("failed to parse input on line: 0, error: the line has no \"=\""), 0U);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Flood,
                         testing::Values(FloodCase{"ThousandsOfBadLines", 5000},
                                         // The largest status file the relay reads: 1 MiB.
                                         FloodCase{"AMegabyteOfBadLines", 512 * 1024}),
                         [](const testing::TestParamInfo<FloodCase>& param) {
                           return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------------------------------
// A second relay

TEST_F(RelayFault, ASecondRelayRefusesToStartAndLeavesTheFirstAlone) {
  write_status(kContentA);
  start();
  ASSERT_TRUE(reaches({.right = kRightA}));
  const std::string first_log = relay_->log();

  // In the same folder the folder's lock stops it, elsewhere the user's; each names the first.
  const std::string pid = std::to_string(relay_->pid());
  const struct {
    const char* where;
    fs::path folder;
    std::string holder;
  } cases[] = {
      {"the same folder", work(), "padrelay, pid " + pid + ", in " + work().string()},
      {"another folder", root_.path() / "elsewhere", "pid " + pid + ", in " + work().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    fs::create_directories(c.folder);
    vds::TempDir second_root;
    vds::RelaySetup setup;
    relay_under_test().complete(setup);
    setup.work_dir = c.folder;
    setup.extra_env = {{"XDG_RUNTIME_DIR", root_.path().string()}};
    vds::RelayProcess second(setup, second_root.path());
    second.start();
    const auto status = second.wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "the second relay did not stop";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(second.console(), "another padrelay is already running (" + c.holder +
                                    "); only one can drive the pad, so this one stops. Stop the "
                                    "other one first.\n");
    for (const auto& event : second.trace()) {
      EXPECT_NE(event.ev, "open") << "the second relay opened the pad";
    }
  }

  EXPECT_TRUE(relay_->running());
  EXPECT_EQ(relay_->log(), first_log);
  write_status(kContentB);
  EXPECT_TRUE(reaches({.right = kRightB}));
  interrupt_and_expect_clean_exit();
}

}  // namespace
