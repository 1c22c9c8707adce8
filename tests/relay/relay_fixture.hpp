#pragma once
// The fixture of the end-to-end tests: the real padrelay in a folder of its own on the virtual pad,
// judged from the outside (its console, padrelay.log, the exit status and the reports the pad
// decoded).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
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

class RelayTest : public testing::Test {
 protected:
  vds::RelayProcess& start(const std::string& bus = "usb", bool plugged = true,
                           const std::string& product = "") {
    vds::RelaySetup setup = options_;
    setup.program = PADRELAY_PATH;
    setup.pad_dir = VDS_LIBRARY_DIR;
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
  bool wait_line(std::string_view text) {
    return vds::wait_until([&] { return count_line(text) > 0; });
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
  // Waits until the pad's latest state matches; on a timeout the failure shows the state it had.
  testing::AssertionResult reaches(const Want& want) {
    if (vds::wait_until([&] {
          auto s = last_state();
          return s && want.matches(*s);
        })) {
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

  // Interrupts the relay and checks the orderly end: status 0, "Closing" last.
  void interrupt_and_expect_clean_exit(int sig = SIGINT) {
    relay_->signal(sig);
    const auto status = relay_->wait_exit(20s);
    ASSERT_TRUE(status.has_value()) << "padrelay did not end after signal " << sig;
    EXPECT_EQ(*status, 0);
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "Closing");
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
  // Set before start(): how the program is started, beyond the link and the plug.
  vds::RelaySetup options_;
  std::unique_ptr<vds::RelayProcess> relay_;
};

}  // namespace relay_e2e
