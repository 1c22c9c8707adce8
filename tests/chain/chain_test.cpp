// The whole chain in real time: simgame runs the real plug-in through a scenario, the real padrelay
// follows the status file the plug-in writes, and the virtual pad records what it is sent. Each
// moment names a step of the scenario and what the pad must show while that step lasts; it is
// judged over the step's second half, where a loaded machine has long caught up.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "relay_process.hpp"
#include "session.hpp"
#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session::Rgb;

// "Pulse ?,90": the effect and its first parameter bytes, "?" for a byte the check leaves open
// (the relay keeps bytes that an effect does not set).
bool effect_matches(const vds::TriggerState& trigger, const std::string& want) {
  std::istringstream words(want);
  std::string name, params;
  words >> name >> params;
  if (vds::effect_name(trigger.mode) != name) return false;
  std::size_t slot = 0;
  std::istringstream bytes(params);
  for (std::string byte; std::getline(bytes, byte, ','); ++slot) {
    if (byte == "?") continue;
    int value = -1;
    std::from_chars(byte.data(), byte.data() + byte.size(), value);
    if (slot >= trigger.params.size() || trigger.params[slot] != value) return false;
  }
  return true;
}

struct Moment {
  std::string step;   // the step's text in the scenario, as written
  std::string right;  // effect_matches patterns
  std::string left;
  std::optional<Rgb> steady{};  // the light bar holds this colour
  std::optional<Rgb> pulse{};   // the light bar pulses, never brighter than this colour
};

struct Chain {
  std::string scenario;
  std::string game_settings;  // the plug-in's Settings.ini beside InputFilePath
  std::vector<Moment> moments;
};

std::string show(const vds::PadState& s) {
  return session::describe_effect(s.right) + " / " + session::describe_effect(s.left) + " / " +
         vds::describe_rgb(s.rgb);
}

class ChainTest : public testing::TestWithParam<Chain> {
 protected:
  // Plays the scenario; the game folder is the temporary root, the relay's folder root/run.
  session::Session play(const Chain& chain) {
    vds::RelaySetup setup;
    setup.program = PADRELAY_PATH;
    setup.pad_dir = VDS_LIBRARY_DIR;
    vds::RelayProcess relay(setup, root_.path());
    fs::create_directories(root_.path() / "DualSense");
    vds::write_file(root_.path() / "DualSense" / "Settings.ini",
                    "InputFilePath=./run\n" + chain.game_settings);
    relay.start();
    EXPECT_TRUE(vds::wait_until([&] {
      return relay.log().find("waiting for input file") != std::string::npos;
    })) << relay.console();

    const fs::path scenario = fs::path(SIM_SCENARIO_DIR) / chain.scenario;
    const fs::path frames = root_.path() / "game.trace";
    // Game time zero is a little after this; the moments leave far more room than that.
    const auto anchor = static_cast<std::int64_t>(vds::monotonic_us());
    const simtest::ProcessResult game =
        simtest::run_process({SIMGAME_PATH, "--trace", frames.string(), "--status",
                              "run/inputs.dat", root_.path().string(), scenario.string()},
                             root_.path(), {}, 180s);
    EXPECT_EQ(game.exit_code, 0) << game.output;

    relay.signal(SIGINT);
    EXPECT_EQ(relay.wait_exit(), 0) << relay.console();
    // With no other program on the pad, every report of the relay changes something: one that
    // repeats the pad's state answers nothing.
    for (const vds::TraceEvent& report : vds::unchanging_reports(relay.trace())) {
      ADD_FAILURE() << "a report that changes nothing at " << report.t_us
                    << " us: " << show(*vds::state_of(report));
    }
    return session::build_session(sim::load_scenario(scenario),
                                  sim::parse_trace(simtest::read_file(frames)), relay.trace(),
                                  anchor);
  }

  vds::TempDir root_;
};

TEST_P(ChainTest, PadFollowsTheGame) {
  const Chain& chain = GetParam();
  const session::Session played = play(chain);
  for (const Moment& moment : chain.moments) {
    SCOPED_TRACE("moment \"" + moment.step + "\"");
    const auto step = std::find_if(played.steps.begin(), played.steps.end(),
                                   [&](const session::Step& s) { return s.text == moment.step; });
    ASSERT_NE(step, played.steps.end()) << "no such step in " << chain.scenario;
    const double from = step->t + (step->end - step->t) / 2;
    const double until = step->end - 0.1;

    std::vector<vds::PadState> seen{played.pad_at(from)};
    for (const session::PadSample& sample : played.pad) {
      if (sample.t > from && sample.t <= until) seen.push_back(sample.state);
    }
    const auto wrong = std::find_if(seen.begin(), seen.end(), [&](const vds::PadState& state) {
      return !effect_matches(state.right, moment.right) ||
             !effect_matches(state.left, moment.left) || state.bar != vds::BarControl::Host;
    });
    EXPECT_TRUE(wrong == seen.end())
        << "want " << moment.right << " / " << moment.left << ", pad has " << show(*wrong);
    std::set<Rgb> colours;
    for (const vds::PadState& state : seen) colours.insert(state.rgb);
    if (moment.steady) {
      EXPECT_EQ(colours, std::set<Rgb>{*moment.steady})
          << "want " << vds::describe_rgb(*moment.steady);
    }
    if (moment.pulse) {
      EXPECT_GE(colours.size(), 5U) << "a pulse changes the colour all the time";
      for (const Rgb& c : colours) {
        EXPECT_TRUE(c[0] <= (*moment.pulse)[0] && c[1] <= (*moment.pulse)[1] &&
                    c[2] <= (*moment.pulse)[2])
            << vds::describe_rgb(c) << " is brighter than " << vds::describe_rgb(*moment.pulse);
      }
    }
  }
}

constexpr Rgb kGreen{0, 110, 0}, kHalfHealth{55, 55, 0};

const Chain kGunfight{
    "chain-gunfight.scenario",
    "",
    {
        // With nothing to do, both triggers are free whatever the left trigger's setting.
        {"unarmed", "Off", "Off", kGreen},
        {"holding revolver_cattleman", "Pulse ?,90", "Rigid ?,50", kGreen},
        {"aiming", "Pulse ?,20", "Rigid ?,50", kGreen},
        {"weapon ready, shooting, health 75 of 150", "Pulse ?,90", "Rigid ?,50", kHalfHealth},
        {"not shooting, not aiming, not weapon ready, reloading", "Off", "Rigid ?,50", kHalfHealth},
        // A gun worn to 0.6 cocks 1.6 times as stiff.
        {"not reloading, holding rifle_springfield, weapon wear 0.6, aiming", "Pulse ?,32",
         "Rigid ?,50"},
        {"weapon ready", "Pulse ?,144", "Rigid ?,50"},
        {"unarmed, not aiming, not weapon ready, operating turret_gatling", "Rigid 30,255",
         "Rigid ?,50"},
        {"shooting", "PulseB 9,190", "Rigid ?,50"},
    }};

const Chain kHorseRide{
    "chain-horse-ride.scenario",
    "LeftTriggerMode=2\n",
    {
        // The rider is out of breath, the horse is fresh: no pulse while riding.
        {"riding, mount stamina 100 of 100, stamina 10 of 120", "Off", "Off", kGreen},
        {"mount stamina 10 of 100", "Off", "Off", std::nullopt, kGreen},
        {"holding lasso, mount stamina 100 of 100", "PulseA 160,30,230", "RigidAB 255,90", kGreen},
        {"lasso on target", "Rigid ?,190", "RigidAB 255,90", kGreen},
        {"not lasso on target, unarmed, not riding, stamina 120 of 120", "Off", "Off", kGreen},
    }};

const Chain kHunting{"chain-hunting.scenario",
                     "",
                     {
                         {"holding bow, aiming", "PulseA 160,30,230", "Rigid ?,50", kGreen},
                         {"not aiming, holding lasso", "PulseA 160,30,230", "Rigid ?,50", kGreen},
                         {"lasso on target", "Rigid ?,190", "Rigid ?,50", kGreen},
                         // The targeted horse's health colours the light bar: 100 of 400.
                         {"not lasso on target, unarmed, target horse, target health 100 of 400",
                          "Off", "Off", Rgb{82, 27, 0}},
                         {"no target", "Off", "Off", kGreen},
                     }};

const Chain kDemo{
    "demo.scenario",
    "LeftTriggerMode=2\n",
    {
        {"in melee, stamina 60 of 120, health 120 of 150", "Off", "Rigid ?,10"},
        {"grappling", "Off", "Rigid ?,120"},
        {"aiming", "Pulse ?,20", "RigidAB 255,90"},
        {"lasso on target", "Rigid ?,190", "RigidAB 255,90"},
        {"shooting, health 60 of 150", "PulseB 9,190", "RigidAB 255,90"},
        {"not shooting, operating turret_cannon", "PulseA 255,200,255", "RigidAB 255,90"},
        {"unarmed, not aiming, menu open", "Off", "Off"},
        {"in control, health 150 of 150, health core overpowered", "Off", "Off", Rgb{255, 251, 0}},
        {"holding fishingrod, stamina 120 of 120", "Pulse ?,30", "Rigid ?,50", Rgb{255, 251, 0}},
        {"dead, no control", "Off", "Off"},
    }};

INSTANTIATE_TEST_SUITE_P(Scenarios, ChainTest,
                         testing::Values(kGunfight, kHorseRide, kHunting, kDemo),
                         [](const testing::TestParamInfo<Chain>& param) {
                           const std::string& name = param.param.scenario;
                           std::string id;
                           for (char c : name.substr(0, name.find('.'))) {
                             if (c != '-') id += c;
                           }
                           return id;
                         });

}  // namespace
