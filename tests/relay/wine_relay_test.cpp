// The Windows padrelay under Wine, end to end: padrelay_vds.exe is padrelay.exe with the virtual
// pad linked in place of hidapi, so its Windows loop (folder change notification, waitable timer,
// console control handler) runs against a pad whose every report is decoded into the trace.
// Judged from the outside, like the Linux end-to-end tests: console, padrelay.log, exit status and
// the pad's trace.
//
// Console events: Wine turns SIGINT into Ctrl+C, as it does for Ctrl+C typed in a terminal. Wine's
// console sends neither Ctrl+Break nor a close to a program without a console window
// (GenerateConsoleCtrlEvent refuses Ctrl+Break), so console_event.exe delivers those the way the
// console host does: a thread in the relay's process runs the system's control routine.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "relay_process.hpp"
#include "trace.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vds::BarControl;
using vds::PadState;
using vds::TriggerState;

constexpr std::uint8_t kOff = 0x05, kRigid = 0x01, kPulse = 0x02, kRigidAB = 0x25, kPulseA = 0x22,
                       kPulseB = 0x06;
// Wine starts a program in a second or two, more on a busy machine or a cold wineserver.
constexpr auto kStartTimeout = 60s;

TriggerState trigger(std::uint8_t mode, std::initializer_list<std::uint8_t> params = {}) {
  TriggerState t{mode, {}};
  std::copy(params.begin(), params.end(), t.params.begin());
  return t;
}

using Rgb = std::array<std::uint8_t, 3>;

// A trigger as an effect sets it: its mode, and the forces it names (a zero is left unchecked,
// since the slots an effect does not set keep what the effect before put there).
bool sets(const TriggerState& got, const TriggerState& want) {
  if (got.mode != want.mode) return false;
  for (std::size_t i = 0; i < want.params.size(); ++i) {
    if (want.params[i] != 0 && got.params[i] != want.params[i]) return false;
  }
  return true;
}

// What a test expects of the pad; unset parts are not checked.
struct Want {
  std::optional<TriggerState> right{};
  std::optional<TriggerState> left{};
  std::optional<Rgb> rgb{};
  std::optional<BarControl> bar{};

  bool matches(const PadState& s) const {
    return (!right || sets(s.right, *right)) && (!left || sets(s.left, *left)) &&
           (!rgb || s.rgb == *rgb) && (!bar || s.bar == *bar);
  }
};

std::string show(const PadState& s) {
  return vds::describe_trigger("right", s.right) + "; " + vds::describe_trigger("left", s.left) +
         "; " + vds::describe_rgb(s.rgb) + " (" + std::string(vds::bar_name(s.bar)) + ")";
}

std::string ok_status(std::string_view mode, double stiffness = 0, double health = 1,
                      std::string_view left = "1", bool overpowered = false, double rate = 0) {
  return vds::status_text(mode, stiffness, rate, health, overpowered, left);
}

class WineRelay : public testing::Test {
 protected:
  vds::RelayProcess& start(const std::string& bus = "usb") {
    vds::RelaySetup setup;
    setup.program = PADRELAY_VDS_PATH;
    setup.launcher = {WINE64_PATH};
    setup.bus = bus;
    setup.extra_env = {{"WINEPREFIX", WINE_PREFIX}, {"WINEDEBUG", "-all"}};
    relay_ = std::make_unique<vds::RelayProcess>(setup, root_.path());
    relay_->start();
    return *relay_;
  }

  fs::path work() const { return root_.path() / "run"; }
  void write_status(std::string_view text) { vds::write_like_plugin(work() / "inputs.dat", text); }

  std::vector<std::string> lines() const { return relay_->log_lines(); }
  std::size_t count_line(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
  }
  std::size_t count_prefix(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& line : lines()) n += line.starts_with(prefix) ? 1U : 0U;
    return n;
  }
  bool wait_line(std::string_view text, std::chrono::milliseconds timeout = 15s) {
    return vds::wait_until([&] { return count_line(text) > 0; }, timeout);
  }
  bool wait_prefix(std::string_view prefix) {
    return vds::wait_until([&] { return count_prefix(prefix) > 0; });
  }

  std::vector<PadState> reports() const {
    std::vector<PadState> out;
    for (const auto& e : relay_->trace()) {
      if (auto s = vds::state_of(e)) out.push_back(*s);
    }
    return out;
  }
  std::optional<PadState> last_state() const {
    auto all = reports();
    if (all.empty()) return std::nullopt;
    return all.back();
  }
  testing::AssertionResult reaches(const Want& want,
                                   std::chrono::milliseconds timeout = kStartTimeout) {
    if (vds::wait_until(
            [&] {
              auto s = last_state();
              return s && want.matches(*s);
            },
            timeout)) {
      return testing::AssertionSuccess();
    }
    auto s = last_state();
    return testing::AssertionFailure() << "pad state: " << (s ? show(*s) : "no report yet");
  }
  std::size_t count_events(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : relay_->trace()) n += e.ev == name ? 1U : 0U;
    return n;
  }

  // The relay's Windows process id, from the pad's first trace line.
  std::string windows_pid() const {
    for (const auto& e : relay_->trace()) {
      if (e.ev == "init") return e.get("pid");
    }
    return {};
  }

  // Waits for the end and checks it is orderly: status 0, "Closing" last in the log and on the
  // console, both triggers Off and the light bar released in the last report, the device closed
  // after it.
  void expect_orderly_end() {
    const auto status = relay_->wait_exit(30s);
    ASSERT_TRUE(status.has_value()) << "padrelay did not end";
    EXPECT_EQ(*status, 0);
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().back(), "Closing");
    EXPECT_EQ(vds::split_lines(relay_->console()).back(), "Closing");
    std::optional<PadState> final_state;
    bool closed_after = false;
    for (const auto& e : relay_->trace()) {
      if (auto s = vds::state_of(e)) {
        final_state = s;
        closed_after = false;
      }
      if (e.ev == "close") closed_after = true;
    }
    ASSERT_TRUE(final_state.has_value());
    EXPECT_EQ(final_state->right, trigger(kOff)) << show(*final_state);
    EXPECT_EQ(final_state->left, trigger(kOff)) << show(*final_state);
    EXPECT_EQ(final_state->bar, BarControl::Released);
    EXPECT_TRUE(closed_after) << "the device was not closed after the last report";
  }

  void interrupt_and_expect_orderly_end() {
    relay_->signal(SIGINT);
    expect_orderly_end();
  }

  void SetUp() override { fs::create_directories(work()); }

  void TearDown() override {
    if (HasFailure() && relay_) {
      std::cerr << "---- console\n"
                << relay_->console() << "\n---- padrelay.log\n"
                << relay_->log();
      const std::string trace = vds::read_file(relay_->trace_path());
      std::cerr << "\n---- trace (tail)\n"
                << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
    }
    relay_.reset();
  }

  vds::TempDir root_;
  std::unique_ptr<vds::RelayProcess> relay_;
};

// ---------------------------------------------------------------------------------------------------
// Start-up and the log

TEST_F(WineRelay, StartUpMessagesInOrderOnTheConsoleAndInTheLog) {
  vds::write_file(work() / "Settings.ini", "InputFilePath=data\r\n");
  start();
  ASSERT_TRUE(wait_line("expected path: data/inputs.dat", kStartTimeout));
  fs::create_directories(work() / "data");
  vds::write_like_plugin(work() / "data" / "inputs.dat", ok_status("GUN_MANUAL", 0.5));
  ASSERT_TRUE(wait_line("input file found at: data/inputs.dat"));
  EXPECT_TRUE(reaches({.right = trigger(kPulse, {0, 135})}));

  const std::vector<std::string> want{"Initializaing",
                                      "DualSense initialized",
                                      "settings file found.",
                                      "waiting for input file to appear...",
                                      "expected path: data/inputs.dat",
                                      "input file found at: data/inputs.dat"};
  EXPECT_EQ(lines(), want);
  interrupt_and_expect_orderly_end();
  // Every line of the log also went to the console, in the same order.
  const auto console = vds::split_lines(relay_->console());
  EXPECT_EQ(console, lines());
}

// ---------------------------------------------------------------------------------------------------
// Effects: one relay, the status file rewritten mode after mode; each rewrite wakes it through the
// folder notification.

struct Step {
  const char* name;
  std::string status;
  Want want;
};

const Step kSteps[] = {
    {"GunManualHalfStiff",
     ok_status("GUN_MANUAL", 0.5),
     {trigger(kPulse, {0, 135}), trigger(kRigid, {0, 50}), Rgb{0, 110, 0}, BarControl::Host}},
    {"GunCockLeftOff",
     ok_status("GUN_COCK", 0.5, 1, "0"),
     {trigger(kPulse, {0, 30}), trigger(kOff)}},
    {"Throwable",
     ok_status("THROWABLE", 0, 0.5),
     {trigger(kPulseA, {160, 30, 230}), trigger(kRigid, {0, 50}), Rgb{55, 55, 0}}},
    {"AutomaticPrepare",
     ok_status("GUN_AUTOMATIC_PREPARE", 0, 0.25),
     {trigger(kRigid, {30, 255}), std::nullopt, Rgb{82, 27, 0}}},
    {"Automatic",
     ok_status("GUN_AUTOMATIC", 0, 0),
     {trigger(kPulseB, {9, 190}), std::nullopt, Rgb{110, 0, 0}}},
    {"CannonOverpowered",
     ok_status("CANNON", 0, 1, "1", true),
     {trigger(kPulseA, {255, 200, 255}), std::nullopt, Rgb{255, 251, 0}}},
    {"Reload", ok_status("RELOAD"), {trigger(kOff), trigger(kRigid, {0, 50})}},
    {"FishingRod",
     ok_status("FISHING_ROD", 0, 1, "0"),
     {trigger(kPulse, {0, 30}), trigger(kRigid, {0, 50})}},
    {"Lasso", ok_status("LASSO_ATTACHED"), {trigger(kRigid, {0, 190}), trigger(kRigid, {0, 50})}},
    {"Melee", ok_status("MELEE", 0, 1, "2"), {std::nullopt, trigger(kRigid, {0, 10})}},
    {"Grapple", ok_status("GRAPPLE"), {std::nullopt, trigger(kRigid, {0, 120})}},
    {"GunManualLeftRigidAB",
     ok_status("GUN_MANUAL", 0, 1, "2"),
     {trigger(kPulse, {0, 90}), trigger(kRigidAB, {255, 90})}},
    {"Off", ok_status("OFF"), {trigger(kOff), trigger(kOff), Rgb{0, 110, 0}, BarControl::Host}},
};

class Effects : public WineRelay, public testing::WithParamInterface<const char*> {};

TEST_P(Effects, EveryModeReachesThePad) {
  write_status(ok_status("OFF"));
  start(GetParam());
  ASSERT_TRUE(wait_line("input file found at: inputs.dat", kStartTimeout));
  for (const Step& step : kSteps) {
    write_status(step.status);
    EXPECT_TRUE(reaches(step.want, 15s)) << step.name;
  }
  EXPECT_EQ(count_events("reject"), 0U);
  EXPECT_EQ(count_prefix("failed to"), 0U);
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(Links, Effects, testing::Values("usb", "bluetooth"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

TEST_F(WineRelay, RewriteWakesTheRelayThroughTheFolderNotification) {
  write_status(ok_status("GUN_MANUAL", 0));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, 90})}));
  // Without the notification only the safety pass (about once a second) would read the file, and
  // a rewrite would wait half a second on average; with it, a few milliseconds.
  constexpr int kRewrites = 20;
  std::vector<double> ms;
  for (int k = 0; k < kRewrites; ++k) {
    const int force = 100 + k;
    const double stiffness = (force - 90 + 0.5) / 90.0;
    std::this_thread::sleep_for(137ms);  // out of step with the safety pass
    const std::uint64_t written =
        vds::write_like_plugin(relay_->status_path(), ok_status("GUN_MANUAL", stiffness));
    ASSERT_TRUE(reaches({.right = trigger(kPulse, {0, static_cast<std::uint8_t>(force)})}, 15s));
    for (const auto& e : relay_->trace()) {
      const auto s = vds::state_of(e);
      if (s && e.t_us >= written && s->right.params[1] == force) {
        ms.push_back(static_cast<double>(e.t_us - written) / 1000.0);
        break;
      }
    }
  }
  ASSERT_EQ(ms.size(), static_cast<std::size_t>(kRewrites));
  std::sort(ms.begin(), ms.end());
  std::cout << "rewrite to report under Wine: median " << ms[ms.size() / 2] << " ms, max "
            << ms.back() << " ms\n";
  // Loose on purpose (a busy machine may hold a few up): most must come well before a safety pass.
  const auto prompt = std::count_if(ms.begin(), ms.end(), [](double v) { return v < 300.0; });
  EXPECT_GE(prompt, kRewrites * 3 / 4);
  interrupt_and_expect_orderly_end();
}

// Settings.ini edited while the relay runs, through the folder notifications: first in the folder
// it shares with the status file, then, once InputFilePath moved the status file away, in a folder
// of its own.
TEST_F(WineRelay, FollowsTheSettingsFileWhileItRuns) {
  vds::write_file(work() / "Settings.ini", "TriggerStrength=100\r\n");
  write_status(ok_status("LASSO_ATTACHED"));
  start();
  ASSERT_TRUE(reaches({.right = trigger(kRigid, {0, 190}), .left = trigger(kRigid, {0, 50})}));

  vds::write_file(work() / "Settings.ini", "TriggerStrength=50\r\n");
  EXPECT_TRUE(reaches({.right = trigger(kRigid, {0, 95}), .left = trigger(kRigid, {0, 25})}, 15s));

  fs::create_directories(work() / "game");
  vds::write_like_plugin(work() / "game" / "inputs.dat", ok_status("CANNON"));
  vds::write_file(work() / "Settings.ini", "TriggerStrength=50\r\nInputFilePath=game\r\n");
  EXPECT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 127})}, 15s));

  vds::write_file(work() / "Settings.ini", "RightTriggerStrength=100\r\nInputFilePath=game\r\n");
  EXPECT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 255})}, 15s));
  EXPECT_EQ(count_line("settings file reloaded"), 3U);
  EXPECT_EQ(count_line("input file found at: game/inputs.dat"), 1U);
  interrupt_and_expect_orderly_end();
}

TEST_F(WineRelay, LightBarPulsesWithThePulseRate) {
  // Rate 2: a full cycle in about 2.5 s, from dark through full green.
  write_status(ok_status("OFF", 0, 1, "1", false, 2.0));
  start();
  std::set<int> greens;
  const bool saw_cycle = vds::wait_until(
      [&] {
        for (const auto& s : reports()) {
          if (s.bar == BarControl::Host) greens.insert(s.rgb[1]);
        }
        return greens.contains(0) && *greens.rbegin() >= 105;
      },
      kStartTimeout);
  EXPECT_TRUE(saw_cycle) << "greens seen: " << greens.size();
  EXPECT_GE(greens.size(), 10U) << "the colour jumps instead of pulsing";
  for (const auto& s : reports()) EXPECT_EQ(s.rgb[0], 0);  // health 1: green only
  interrupt_and_expect_orderly_end();
}

// ---------------------------------------------------------------------------------------------------
// The status file going away and coming back

struct LossCase {
  const char* name;
  void (*take_away)(const fs::path& status);
};

class StatusFileLoss : public WineRelay, public testing::WithParamInterface<LossCase> {};

TEST_P(StatusFileLoss, KeepsEffectsAndLogsGoingAndReturningOnce) {
  write_status(ok_status("CANNON", 0, 0.5));
  start();
  const Want held{.right = trigger(kPulseA, {255, 200, 255}), .rgb = Rgb{55, 55, 0}};
  ASSERT_TRUE(reaches(held));
  GetParam().take_away(relay_->status_path());
  ASSERT_TRUE(wait_prefix("input file cannot be read ("));
  // Several safety passes go by; none may log again or change the pad.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(count_prefix("input file cannot be read ("), 1U);
  EXPECT_TRUE(held.matches(*last_state()));
  EXPECT_TRUE(relay_->running());

  std::error_code ignored;
  fs::remove_all(relay_->status_path(), ignored);
  write_status(ok_status("GUN_AUTOMATIC", 0, 1));
  ASSERT_TRUE(wait_line("input file can be read again"));
  EXPECT_TRUE(reaches({.right = trigger(kPulseB, {9, 190}), .rgb = Rgb{0, 110, 0}}));
  EXPECT_EQ(count_line("input file can be read again"), 1U);
  EXPECT_EQ(count_prefix("input file cannot be read ("), 1U);
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StatusFileLoss,
    testing::Values(LossCase{"Deleted", [](const fs::path& p) { fs::remove(p); }},
                    // The tests run as root, whom file modes do not stop: a folder in the file's
                    // place is what cannot be read.
                    LossCase{"MadeUnreadable",
                             [](const fs::path& p) {
                               fs::remove(p);
                               fs::create_directory(p);
                             }}),
    [](const testing::TestParamInfo<LossCase>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------------
// Losing the pad

class Replug : public WineRelay, public testing::WithParamInterface<const char*> {};

TEST_P(Replug, RestoresTheWholeStateAndSaysSoOnce) {
  write_status(ok_status("THROWABLE", 0, 0.25, "2"));
  start(GetParam());
  ASSERT_TRUE(reaches({trigger(kPulseA, {160, 30, 230}), trigger(kRigidAB, {255, 90}),
                       Rgb{82, 27, 0}, BarControl::Host}));

  relay_->plug(false);
  ASSERT_TRUE(wait_line("DualSense disconnected, waiting for it to come back..."));
  // What changes while the pad is away reaches it when it is back.
  write_status(ok_status("LASSO_ATTACHED", 0, 0.25, "2"));
  relay_->plug(true);
  ASSERT_TRUE(wait_line("DualSense reconnected"));
  EXPECT_TRUE(reaches({trigger(kRigid, {160, 190, 230}), trigger(kRigidAB, {255, 90}),
                       Rgb{82, 27, 0}, BarControl::Host}));
  EXPECT_EQ(count_line("DualSense disconnected, waiting for it to come back..."), 1U);
  EXPECT_EQ(count_line("DualSense reconnected"), 1U);
  EXPECT_EQ(count_events("reject"), 0U);
  interrupt_and_expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(Links, Replug, testing::Values("usb", "bluetooth"),
                         [](const testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

// ---------------------------------------------------------------------------------------------------
// Console events

enum class Delivery { Signal, ControlRoutine };

struct StopCase {
  const char* name;
  Delivery delivery;
  int event;  // CTRL_C_EVENT 0, CTRL_BREAK_EVENT 1, CTRL_CLOSE_EVENT 2
  const char* bus;
};

// Runs a Windows program of ours in the tests' Wine prefix and returns its exit status.
int run_under_wine(const std::vector<std::string>& args) {
  std::vector<std::string> words{WINE64_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> env{std::string("WINEPREFIX=") + WINE_PREFIX, "WINEDEBUG=-all"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (!text.starts_with("WINEPREFIX=") && !text.starts_with("WINEDEBUG=")) env.emplace_back(text);
  }
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ConsoleEvent : public WineRelay, public testing::WithParamInterface<StopCase> {};

TEST_P(ConsoleEvent, EndsWithTriggersOffBarReleasedAndStatusZero) {
  const StopCase& c = GetParam();
  write_status(ok_status("CANNON", 0, 0.5, "2"));
  start(c.bus);
  ASSERT_TRUE(reaches({.right = trigger(kPulseA, {255, 200, 255}), .rgb = Rgb{55, 55, 0}}));
  if (c.delivery == Delivery::Signal) {
    relay_->signal(SIGINT);
  } else {
    const std::string pid = windows_pid();
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(run_under_wine({CONSOLE_EVENT_PATH, pid, std::to_string(c.event)}), 0);
  }
  expect_orderly_end();
}

INSTANTIATE_TEST_SUITE_P(
    Events, ConsoleEvent,
    testing::Values(StopCase{"CtrlCUsb", Delivery::Signal, 0, "usb"},
                    StopCase{"CtrlCBluetooth", Delivery::Signal, 0, "bluetooth"},
                    StopCase{"CtrlBreakUsb", Delivery::ControlRoutine, 1, "usb"},
                    StopCase{"ConsoleClosedUsb", Delivery::ControlRoutine, 2, "usb"},
                    StopCase{"ConsoleClosedBluetooth", Delivery::ControlRoutine, 2, "bluetooth"}),
    [](const testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

}  // namespace
