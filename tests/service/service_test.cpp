#include "service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "fake_controller.hpp"
#include "log_capture.hpp"
#include "platform/wakeup.hpp"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Hands the service a controller that forwards to a FakeController the test keeps, and counts
// colours so that the test thread can watch the pulse while the service runs.
class Forwarding final : public Controller {
 public:
  explicit Forwarding(FakeController& target) : target_(target) {}
  TriggerControl& left_trigger() override { return target_.left_trigger(); }
  TriggerControl& right_trigger() override { return target_.right_trigger(); }
  LightBarControl& light_bar() override { return bar_; }
  void close() override { target_.close(); }
  void commit() override { target_.commit(); }
  std::optional<TimePoint> due_at() const override { return target_.due_at(); }
  void run_due() override { target_.run_due(); }
  TimePoint report_slot() const override { return target_.report_slot(); }
  PadConnection connection() const override { return target_.connection(); }

  static inline std::atomic<int> colors{0};

 private:
  class Bar final : public LightBarControl {
   public:
    explicit Bar(LightBarControl& target) : target_(target) {}
    void set_color(int red, int green, int blue) override {
      target_.set_color(red, green, blue);
      ++colors;
    }

   private:
    LightBarControl& target_;
  };

  FakeController& target_;
  Bar bar_{target_.light_bar()};
};

// A driver that asks to run again a millisecond after each run, and counts its runs.
class Ticking final : public Controller {
 public:
  TriggerControl& left_trigger() override { return pad_.left_trigger(); }
  TriggerControl& right_trigger() override { return pad_.right_trigger(); }
  LightBarControl& light_bar() override { return pad_.light_bar(); }
  void close() override {}
  void commit() override {}
  std::optional<TimePoint> due_at() const override { return last_run_ + 1ms; }
  void run_due() override {
    last_run_ = std::chrono::steady_clock::now();
    ++runs;
  }
  TimePoint report_slot() const override { return {}; }
  PadConnection connection() const override { return PadConnection::Usb; }

  static inline std::atomic<int> runs{0};

 private:
  FakeController pad_;
  TimePoint last_run_;
};

class Service : public testing::Test {
 protected:
  Service() {
    Forwarding::colors = 0;
    Ticking::runs = 0;
  }

  ~Service() override {
    wakeup_->request_interrupt();
    if (result_.valid()) result_.wait();
  }

  void start(OpenController open) {
    open_ = std::move(open);
    result_ = std::async(std::launch::async, [this] {
      return run_service(capture_.log, *wakeup_, open_, capture_.folder / "Settings.ini", timing_);
    });
  }

  void start_with_pad() {
    start([this] { return std::make_unique<Forwarding>(pad_); });
  }

  // Polls the log until `line` is in it; false after a generous time.
  bool wait_for_line(const std::string& line) {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
      for (const auto& logged : capture_.lines()) {
        if (logged == line) return true;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  int stop() {
    wakeup_->request_interrupt();
    EXPECT_EQ(result_.wait_for(20s), std::future_status::ready);
    return result_.get();
  }

  void use_status_path(const std::filesystem::path& path) {
    capture_.folder.write("Settings.ini", "InputFilePath=" + path.parent_path().string() + "\n");
  }

  LogCapture capture_;
  FakeController pad_;
  std::unique_ptr<Wakeup> wakeup_ = make_wakeup();
  ServiceTiming timing_;
  OpenController open_;
  std::future<int> result_;
};

TEST_F(Service, AnInterruptWhileThePadCannotBeOpenedEndsAtOnce) {
  start([]() -> std::unique_ptr<Controller> { throw std::runtime_error("no DualSense found"); });
  ASSERT_TRUE(wait_for_line("retrying in 5 seconds"));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(capture_.lines(),
            (Lines{"Initializaing", "failed to initialize controller: no DualSense found",
                   "retrying in 5 seconds", "Closing"}));
  EXPECT_TRUE(pad_.calls.empty()) << "close is not called for a pad never opened";
}

TEST_F(Service, OpensAfterFailuresThenWaitsForTheStatusFile) {
  timing_.open_retry = 1ms;
  const auto status = capture_.folder / "game" / "inputs.dat";
  use_status_path(status);
  int tries = 0;
  start([&]() -> std::unique_ptr<Controller> {
    if (++tries < 3) throw std::runtime_error("no DualSense found");
    return std::make_unique<Forwarding>(pad_);
  });
  ASSERT_TRUE(wait_for_line("expected path: " + status.string()));
  std::filesystem::create_directories(status.parent_path());
  // Put in place whole: a relay that found the file still empty would rightly turn the triggers off
  // first.
  capture_.folder.write("game/inputs.new", "MODE=RELOAD\nnot a pair");
  std::filesystem::rename(capture_.folder / "game" / "inputs.new", status);
  ASSERT_TRUE(wait_for_line("failed to parse input on line: 1, error: the line has no \"=\""));
  EXPECT_EQ(stop(), 0);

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
  ASSERT_GE(pad_.calls.size(), 2u);
  EXPECT_EQ(pad_.calls[0], "L Rigid");
  EXPECT_EQ(pad_.calls.back(), "close");
}

TEST_F(Service, AFolderAtTheStatusPathIsWaitedFor) {
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  std::filesystem::create_directory(status);
  start_with_pad();
  ASSERT_TRUE(wait_for_line("waiting for input file to appear..."));
  std::filesystem::remove(status);
  capture_.folder.write("inputs.dat", "MODE=OFF");
  ASSERT_TRUE(wait_for_line("input file found at: " + status.string()));
  EXPECT_EQ(stop(), 0);
}

TEST_F(Service, AChangedFileIsReadWithoutWaitingForTheSafetyPass) {
  timing_.safety_pass = 1h;
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  capture_.folder.write("inputs.dat", "MODE=OFF\nfirst");
  start_with_pad();
  ASSERT_TRUE(wait_for_line("failed to parse input on line: 1, error: the line has no \"=\""));
  capture_.folder.write("inputs.dat", "MODE=OFF\nHEALTH=1\nsecond");
  EXPECT_TRUE(wait_for_line("failed to parse input on line: 2, error: the line has no \"=\""));
  EXPECT_EQ(stop(), 0);
}

TEST_F(Service, TriggerStrengthsFromTheSettingsScaleTheStrengths) {
  const auto status = capture_.folder / "inputs.dat";
  capture_.folder.write("Settings.ini", "InputFilePath=" + status.parent_path().string() +
                                            "\nTriggerStrength=50\nRightTriggerStrength=80\n");
  capture_.folder.write("inputs.dat", "MODE=THROWABLE\nSTIFFNESS=0.000000\nLEFT_TRIGGER_MODE=1");
  start_with_pad();
  // The light bar is set after the triggers in a pass.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (Forwarding::colors == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(pad_.right.slots_[0], 160);
  EXPECT_EQ(pad_.right.slots_[2], 184);
  EXPECT_EQ(pad_.left.slots_[1], 25);
}

TEST_F(Service, ThePulseWakesTheRelayOnItsOwn) {
  timing_.safety_pass = 1h;
  const auto status = capture_.folder / "inputs.dat";
  use_status_path(status);
  // Rate 2 and yellow: the colour changes about every 5 ms.
  capture_.folder.write("inputs.dat", "MODE=OFF\nPULSE_RATE=2\nHEALTH_OVERPOWERED=1");
  start_with_pad();
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (Forwarding::colors < 20 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_GE(Forwarding::colors, 20);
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
    start([] { return std::make_unique<Ticking>(); });
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (Ticking::runs < 20 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_GE(Ticking::runs, 20);
    EXPECT_EQ(stop(), 0);
    Ticking::runs = 0;
    wakeup_ = make_wakeup();
  }
}

}  // namespace
