#include "loop/service.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fake_controller.hpp"
#include "fake_wakeup.hpp"
#include "log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Hands the service a controller that forwards to a FakeController the test keeps.
class Forwarding final : public Controller {
 public:
  explicit Forwarding(FakeController& target) : target_(target) {}
  void set_state(const PadState& wanted, TimePoint now) override { target_.set_state(wanted, now); }
  std::optional<TimePoint> due_at() const override { return target_.due_at(); }
  void run_due(TimePoint now) override { target_.run_due(now); }
  TimePoint report_slot() const override { return target_.report_slot(); }
  PadLink connection() const override { return target_.connection(); }
  void close() override { target_.close(); }

 private:
  FakeController& target_;
};

// A driver that asks to run again a millisecond after each run, and counts its runs.
class Ticking final : public Controller {
 public:
  explicit Ticking(int& runs) : runs_(runs) {}
  void set_state(const PadState&, TimePoint) override {}
  std::optional<TimePoint> due_at() const override { return last_run_ + 1ms; }
  void run_due(TimePoint now) override {
    last_run_ = now;
    ++runs_;
  }
  TimePoint report_slot() const override { return {}; }
  PadLink connection() const override { return PadLink::Usb; }
  void close() override {}

 private:
  int& runs_;
  TimePoint last_run_;
};

// The whole service on the test's thread, on virtual time: the test schedules what happens when,
// and an interrupt that ends the run.
class Service : public testing::Test {
 protected:
  int run(OpenController open) {
    return run_service(capture_.log, wakeup_, open, capture_.folder / "Settings.ini", timing_);
  }
  int run_with_pad() {
    return run([this] { return std::make_unique<Forwarding>(pad_); });
  }

  void use_status_path(const std::filesystem::path& path) {
    capture_.folder.write("Settings.ini", "InputFilePath=" + path.parent_path().string() + "\n");
  }
  // Writes the status file at `after`, waking the service as the folder watch would.
  void write_status_at(std::chrono::nanoseconds after, const std::string& name,
                       const std::string& content) {
    wakeup_.at(after, [this, name, content]() -> std::optional<Wake> {
      capture_.folder.write(name, content);
      return Wake::FileChanged;
    });
  }
  bool logged(const std::string& line) const {
    const auto lines = capture_.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  LogCapture capture_;
  FakeController pad_;
  FakeWakeup wakeup_;
  ServiceTiming timing_;
};

// The line after a failed open tells the wait the service was given.
TEST_F(Service, TheRetryLineTellsTheConfiguredWait) {
  const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
      {5000ms, "retrying in 5 seconds"},   {1000ms, "retrying in 1 second"},
      {250ms, "retrying in 0.25 seconds"}, {90000ms, "retrying in 90 seconds"},
      {1500ms, "retrying in 1.5 seconds"},
  };
  for (const auto& [retry, line] : cases) {
    SCOPED_TRACE(line);
    LogCapture capture;
    FakeWakeup wakeup;
    wakeup.interrupt_at(retry / 2);
    ServiceTiming timing;
    timing.open_retry = retry;
    run_service(
        capture.log, wakeup,
        []() -> std::unique_ptr<Controller> { throw std::runtime_error("no DualSense found"); },
        capture.folder / "Settings.ini", timing);
    EXPECT_EQ(capture.lines(),
              (Lines{"Initializaing", "failed to initialize controller: no DualSense found", line,
                     "Closing"}));
  }
}

TEST_F(Service, AnInterruptWhileThePadCannotBeOpenedEndsAtOnce) {
  wakeup_.interrupt_at(1s);
  EXPECT_EQ(
      run([]() -> std::unique_ptr<Controller> { throw std::runtime_error("no DualSense found"); }),
      0);
  EXPECT_EQ(capture_.lines(),
            (Lines{"Initializaing", "failed to initialize controller: no DualSense found",
                   "retrying in 5 seconds", "Closing"}));
  EXPECT_EQ(wakeup_.elapsed(), 1s);
  EXPECT_FALSE(pad_.closed) << "close is not called for a pad never opened";
}

TEST_F(Service, OpensAfterFailuresThenWaitsForTheStatusFile) {
  const auto status = capture_.folder / "game" / "inputs.dat";
  use_status_path(status);
  std::filesystem::create_directories(status.parent_path());
  int tries = 0;
  std::optional<std::chrono::nanoseconds> opened_at;
  write_status_at(12s, "game/inputs.dat", "MODE=RELOAD\nnot a pair");
  wakeup_.interrupt_at(13s);
  EXPECT_EQ(run([&]() -> std::unique_ptr<Controller> {
              if (++tries < 3) throw std::runtime_error("no DualSense found");
              opened_at = wakeup_.elapsed();
              return std::make_unique<Forwarding>(pad_);
            }),
            0);
  EXPECT_EQ(opened_at, std::optional<std::chrono::nanoseconds>(10s)) << "a try every 5 seconds";

  const Lines failure{"failed to initialize controller: no DualSense found",
                      "retrying in 5 seconds"};
  Lines expected{"Initializaing"};
  expected.insert(expected.end(), failure.begin(), failure.end());
  expected.insert(expected.end(), failure.begin(), failure.end());
  const Lines rest{"DualSense initialized",
                   "settings file found.",
                   "waiting for input file to appear...",
                   "expected path: " + status.string(),
                   "input file found at: " + status.string(),
                   "failed to parse input on line: 1, error: the line has no \"=\"",
                   "Closing"};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(capture_.lines(), expected);
  ASSERT_FALSE(pad_.states.empty());
  EXPECT_EQ(pad_.states.front().left.effect, TriggerEffect::Rigid);
  EXPECT_EQ(pad_.states.front().right.effect, TriggerEffect::Off);
  EXPECT_TRUE(pad_.closed);
  EXPECT_EQ(wakeup_.watched, status);
}

TEST_F(Service, AFolderAtTheStatusPathIsWaitedFor) {
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  std::filesystem::create_directory(status);
  wakeup_.at(3s, [&]() -> std::optional<Wake> {
    std::filesystem::remove(status);
    capture_.folder.write("inputs.dat", "MODE=OFF");
    return Wake::FileChanged;
  });
  wakeup_.interrupt_at(4s);
  EXPECT_EQ(run_with_pad(), 0);
  EXPECT_TRUE(logged("waiting for input file to appear..."));
  EXPECT_TRUE(logged("input file found at: " + status.string()));
  EXPECT_EQ(pad_.states.size(), 1U);
}

TEST_F(Service, AChangedFileIsReadWithoutWaitingForTheSafetyPass) {
  timing_.safety_pass = 1h;
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  capture_.folder.write("inputs.dat", "MODE=OFF\nfirst");
  write_status_at(1s, "inputs.dat", "MODE=OFF\nHEALTH=1\nsecond");
  std::optional<bool> read_by_then;
  wakeup_.at(1s + 1ms, [&]() -> std::optional<Wake> {
    read_by_then = logged("failed to parse input on line: 2, error: the line has no \"=\"");
    return Wake::Interrupt;
  });
  wakeup_.interrupt_at(2s);
  EXPECT_EQ(run_with_pad(), 0);
  EXPECT_TRUE(logged("failed to parse input on line: 1, error: the line has no \"=\""));
  EXPECT_EQ(read_by_then, std::optional<bool>(true));
}

TEST_F(Service, TriggerStrengthsFromTheSettingsScaleTheStrengths) {
  const auto status = capture_.folder / "inputs.dat";
  capture_.folder.write("Settings.ini", "InputFilePath=" + status.parent_path().string() +
                                            "\nTriggerStrength=50\nRightTriggerStrength=80\n");
  capture_.folder.write("inputs.dat", "MODE=THROWABLE\nSTIFFNESS=0.000000\nLEFT_TRIGGER_MODE=1");
  wakeup_.interrupt_at(1s);
  EXPECT_EQ(run_with_pad(), 0);
  ASSERT_FALSE(pad_.states.empty());
  EXPECT_EQ(pad_.states.back().right.forces[0], 160);
  EXPECT_EQ(pad_.states.back().right.forces[2], 184);
  EXPECT_EQ(pad_.states.back().left.forces[1], 25);
}

// With nothing else to wake it, the relay wakes for each change of the pulse's colour, and for
// nothing else: every state it hands over shows a new colour.
TEST_F(Service, ThePulseWakesTheRelayOnItsOwn) {
  timing_.safety_pass = 1h;
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  // Rate 2 and yellow: the colour changes about every 5 ms.
  capture_.folder.write("inputs.dat", "MODE=OFF\nPULSE_RATE=2\nHEALTH_OVERPOWERED=1");
  wakeup_.interrupt_at(1s);
  EXPECT_EQ(run_with_pad(), 0);
  EXPECT_GE(pad_.states.size(), 150U);
  for (std::size_t i = 1; i < pad_.states.size(); ++i) {
    EXPECT_NE(pad_.states[i].light_bar, pad_.states[i - 1].light_bar) << "state " << i;
  }
}

// The loop runs the driver at the times it asks for, with nothing else to wake it, both while the
// status file is awaited and while it is followed.
TEST_F(Service, TheDriverRunsWhenItAsks) {
  timing_.safety_pass = 1h;
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  for (const bool file_present : {false, true}) {
    SCOPED_TRACE(file_present ? "following the file" : "waiting for the file");
    if (file_present) capture_.folder.write("inputs.dat", "MODE=OFF\nPULSE_RATE=0");
    FakeWakeup wakeup;
    wakeup.interrupt_at(1s);
    int runs = 0;
    EXPECT_EQ(run_service(
                  capture_.log, wakeup, [&] { return std::make_unique<Ticking>(runs); },
                  capture_.folder / "Settings.ini", timing_),
              0);
    EXPECT_GE(runs, 990);
    EXPECT_LE(runs, 1001);
  }
}

// The game's end, told by the wakeup: the relay closes as for an interrupt, with the pad cleared,
// and says why.
TEST_F(Service, TheGamesEndClosesTheRelay) {
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  capture_.folder.write("inputs.dat", "MODE=OFF");
  wakeup_.at(3s, [] { return std::optional<Wake>(Wake::GameEnded); });
  wakeup_.interrupt_at(1h);
  EXPECT_EQ(run_with_pad(), 0);
  EXPECT_EQ(wakeup_.elapsed(), 3s);
  const auto lines = capture_.lines();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines.end()[-2], "the game has ended");
  EXPECT_EQ(lines.back(), "Closing");
  EXPECT_TRUE(pad_.closed);
}

// A relay that could not find its game ends once the status file has stood still for the bound,
// whether or not it has the pad by then; a file that keeps changing keeps it running. Writes
// alternate in size, so that each is a new stamp however coarse the file system's clock.
TEST_F(Service, ARelayWithoutItsGameEndsWhenTheStatusFileStandsStill) {
  const struct {
    const char* what;
    bool pad;
    std::optional<std::chrono::seconds> written_until;  // a write every second from 1 s on
    std::chrono::seconds ends_at;
  } cases[] = {
      {"no pad, never written", false, std::nullopt, 10s},
      {"no pad, written for a while", false, 20s, 30s},
      {"relaying, never written again", true, std::nullopt, 10s},
      {"relaying, written for a while", true, 25s, 35s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture capture;
    const auto status = capture.folder / "inputs.dat";
    capture.folder.write("Settings.ini", "InputFilePath=" + capture.folder.path().string() + "\n");
    capture.folder.write("inputs.dat", "MODE=OFF");
    FakeWakeup wakeup;
    if (c.written_until) {
      for (auto at = 1s; at <= *c.written_until; at += 1s) {
        wakeup.at(at, [&capture, at]() -> std::optional<Wake> {
          capture.folder.write("inputs.dat", at.count() % 2 == 0 ? "MODE=OFF" : "MODE=OFF\n");
          return Wake::FileChanged;
        });
      }
    }
    wakeup.interrupt_at(1h);
    ServiceTiming timing;
    timing.game_silence = 10s;
    FakeController pad;
    EXPECT_EQ(run_service(
                  capture.log, wakeup,
                  [&]() -> std::unique_ptr<Controller> {
                    if (!c.pad) throw std::runtime_error("no DualSense found");
                    return std::make_unique<Forwarding>(pad);
                  },
                  capture.folder / "Settings.ini", timing),
              0);
    EXPECT_EQ(wakeup.elapsed(), c.ends_at);
    const auto lines = capture.lines();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.end()[-2], "the game has not written inputs.dat for 10 s; taking it as ended");
    EXPECT_EQ(lines.back(), "Closing");
    EXPECT_EQ(pad.closed, c.pad);
  }
}

}  // namespace
