#pragma once
// The fixture of the end-to-end tests: a relay in a folder of its own on the virtual pad, judged
// from the outside (its console, padrelay.log, the exit status and the reports the pad decoded).
// The relay is the real padrelay, or padrelay.exe's Windows loop under Wine: each test program
// links the one file that says how its relay is started and ended (relay_native.cpp or
// relay_wine.cpp), and the tests both relays pass (relay_shared_test.cpp) run on either.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "relay_process.hpp"
#include "trace.hpp"

namespace relay_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vds::BarControl;
using vds::PadState;
using vds::TriggerState;

constexpr std::uint8_t kOff = 0x05, kRigid = 0x01, kPulse = 0x02, kRigidAB = 0x25, kPulseA = 0x22,
                       kPulseB = 0x06;

inline TriggerState trigger(std::uint8_t mode, std::initializer_list<std::uint8_t> params = {}) {
  TriggerState t{mode, {}};
  std::copy(params.begin(), params.end(), t.params.begin());
  return t;
}

using Rgb = std::array<std::uint8_t, 3>;

// What a test expects of the pad; unset parts are not checked.
struct Want {
  std::optional<TriggerState> right{};
  std::optional<TriggerState> left{};
  std::optional<Rgb> rgb{};
  std::optional<BarControl> bar{};

  bool matches(const PadState& s) const {
    return (!right || s.right == *right) && (!left || s.left == *left) && (!rgb || s.rgb == *rgb) &&
           (!bar || s.bar == *bar);
  }
};

inline std::string show(const PadState& s) {
  return vds::describe_trigger("right", s.right) + "; " + vds::describe_trigger("left", s.left) +
         "; " + vds::describe_rgb(s.rgb) + " (" + std::string(vds::bar_name(s.bar)) + ")";
}

inline std::string ok_status(std::string_view mode, double stiffness = 0, double health = 1,
                             std::string_view left = "1", bool overpowered = false,
                             double rate = 0) {
  return vds::status_text(mode, stiffness, rate, health, overpowered, left);
}

// One snapshot of the status file and what a fresh relay makes of it on the pad.
struct EffectCase {
  const char* name;
  std::string status;
  Want want;
};

// Every effect (relay_shared_test.cpp), in an order where each case changes the pad from the one
// before (and from a relay's start on mode OFF), so that one relay can also be led through them in
// turn.
std::span<const EffectCase> effect_cases();
const EffectCase& effect_case(std::string_view name);

// The pad's links, as a test parameter named by the link.
constexpr const char* kLinks[] = {"usb", "bluetooth"};
inline std::string link_name(const testing::TestParamInfo<const char*>& param) {
  return param.param;
}

// A way a player ends the relay, with the pad on a link ("usb", "bluetooth").
struct StopCase {
  const char* name;
  const char* bus;
  std::function<void(vds::RelayProcess& relay)> stop;
};

// What differs between the relays the tests run: how one is started and ended, and how long it
// may take. relay_native.cpp and relay_wine.cpp each give one.
struct RelayUnderTest {
  // Adds to a test's setup what starts the program: the program itself, the launcher that runs
  // it, the pad and the environment.
  std::function<void(vds::RelaySetup& setup)> complete;
  // The bound of every wait for the relay: its start, its answer to a change, its end.
  std::chrono::milliseconds patience;
  // The ways a player ends it.
  std::vector<StopCase> stops;
};
const RelayUnderTest& relay_under_test();

class RelayTest : public testing::Test {
 protected:
  vds::RelayProcess& start(const std::string& bus = "usb", bool plugged = true,
                           const std::string& product = "") {
    vds::RelaySetup setup = options_;
    relay_under_test().complete(setup);
    setup.bus = bus;
    setup.plugged = plugged;
    setup.product = product;
    relay_ = std::make_unique<vds::RelayProcess>(setup, root_.path());
    prepare();
    relay_->start();
    return *relay_;
  }
  // Files to lay out in the working folder before the start.
  virtual void prepare() {}

  fs::path work() const { return root_.path() / "run"; }
  void write_status(std::string_view text) { vds::write_like_plugin(work() / "inputs.dat", text); }

  // Waits for `condition` as long as the relay under test may take.
  bool wait_for(const std::function<bool()>& condition) const {
    return vds::wait_until(condition, relay_under_test().patience);
  }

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
  bool wait_line(std::string_view text) const {
    return wait_for([&] { return count_line(text) > 0; });
  }
  bool wait_prefix(std::string_view prefix) const {
    return wait_for([&] { return count_prefix(prefix) > 0; });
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
  // Waits until the pad's latest state holds `condition`; on a timeout the failure shows the state
  // it had.
  testing::AssertionResult reaches_state(const std::function<bool(const PadState&)>& condition) {
    if (wait_for([&] {
          auto s = last_state();
          return s && condition(*s);
        })) {
      return testing::AssertionSuccess();
    }
    auto s = last_state();
    return testing::AssertionFailure() << "pad state: " << (s ? show(*s) : "no report yet");
  }
  testing::AssertionResult reaches(const Want& want) {
    return reaches_state([&](const PadState& s) { return want.matches(s); });
  }
  std::size_t count_events(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& e : relay_->trace()) n += e.ev == name ? 1U : 0U;
    return n;
  }

  // Waits for the end and checks it is clean: status 0, "Closing" last in the log.
  void expect_clean_exit() {
    const auto status = relay_->wait_exit(relay_under_test().patience);
    ASSERT_TRUE(status.has_value()) << "padrelay did not end";
    EXPECT_EQ(*status, 0);
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "Closing");
  }
  void interrupt_and_expect_clean_exit(int sig = SIGINT) {
    SCOPED_TRACE(testing::Message() << "after signal " << sig);
    relay_->signal(sig);
    expect_clean_exit();
  }

  // A clean exit that let go of the pad: "Closing" last on the console too, both triggers Off and
  // the light bar released in the last report, the device closed after it.
  void expect_orderly_end() {
    expect_clean_exit();
    if (HasFatalFailure()) return;
    const auto console = vds::split_lines(relay_->console());
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "Closing");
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
      // A program that says nothing at all may never have started, or have ended at once.
      const auto status = relay_->wait_exit(0ms);
      std::cerr << "---- the program "
                << (status ? "ended with status " + std::to_string(*status) : "still runs")
                << "\n---- console\n"
                << relay_->console() << "\n---- padrelay.log\n"
                << relay_->log();
      const std::string trace = vds::read_file(relay_->trace_path());
      std::cerr << "\n---- trace (tail)\n"
                << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
    }
    relay_.reset();
  }

  vds::TempDir root_;
  // Set before start(): how the program is started, beyond the link and the plug.
  vds::RelaySetup options_;
  std::unique_ptr<vds::RelayProcess> relay_;
};

}  // namespace relay_e2e
