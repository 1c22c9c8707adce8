// What one frame pass of the plug-in costs beside the least a writer of the status file pays:
// runFramePass() (every native through the in-process fake host, the settings reads, composing the
// text, writing inputs.dat when due) against a bare open-write-close of the same bytes, in one run.
// Two passes: one whose text is the last one written (the common frame: no disk work but the
// heartbeat once a second), and one whose text changed (health alternates), which writes. Prints
// the ratios of their medians to the bare write, real time and CPU, beside their targets.
//
// Then frame by frame on a game clock of 1 ms a frame, with padrelay's state file beside the status
// file and touched every second as a running relay does: the median and 99th percentile of the
// frames that look at the relay's state (once a second, on the frame of the status file's
// heartbeat) and of the others, with LinkNotices on and off.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "contract/bridge_contract.hpp"
#include "core/frame_loop.hpp"
#include "core/platform.hpp"
#include "core/script_main.hpp"
#include "game/fake_host.hpp"
#include "settings/settings_store.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double kUnchangedTarget = 0.05;
constexpr double kChangedTarget = 1.1;

const std::string kStatusPath = std::string("DualSense/") + contract::kStatusFileName;
std::string status_bytes;

// The longest path through both samplers: a cocked, worn gun, a mount's stamina, a targeted horse.
void set_up_game() {
  sim::FakeHost& host = sim::host();
  host.reset();
  host.model.recording = false;
  sim::GameState& state = host.model.state;
  state.weapon_in_hand = sim::find_weapon("revolver_cattleman")->hash;
  state.aiming = true;
  state.weapon_wear = 0.37F;
  state.character.health = 75;
  state.character.max_health = 150;
  state.riding = true;
  state.mount.stamina = 30.0F;
  state.mount.max_stamina = 120.0F;
  state.has_target = true;
  state.target.is_horse = true;
  hapticfeed::initSettings();
  runFramePass();
  std::ifstream file(kStatusPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  status_bytes = std::move(bytes).str();
}

void BM_PassUnchanged(benchmark::State& state) {
  sim::host().model.state.target.health = 75;
  runFramePass();
  for (auto _ : state) runFramePass();
}

void BM_PassChanged(benchmark::State& state) {
  int& health = sim::host().model.state.target.health;  // the targeted horse's health is shown
  for (auto _ : state) {
    health = health == 75 ? 76 : 75;
    runFramePass();
  }
  health = 75;
}

void BM_BareWrite(benchmark::State& state) {
  for (auto _ : state) {
    std::FILE* file = std::fopen(kStatusPath.c_str(), "w");
    std::fwrite(status_bytes.data(), 1, status_bytes.size(), file);
    std::fclose(file);
  }
}

// Many short repetitions, interleaved at random (see main), so that both meet the same disk and
// load.
BENCHMARK(BM_PassUnchanged)->Repetitions(25)->MinTime(0.2)->ReportAggregatesOnly(true);
BENCHMARK(BM_PassChanged)->Repetitions(25)->MinTime(0.2)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWrite)->Repetitions(25)->MinTime(0.2)->ReportAggregatesOnly(true);

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      real[run.run_name.function_name] = run.GetAdjustedRealTime();
      cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
  }
  // Medians per iteration, in nanoseconds, by benchmark.
  std::map<std::string, double> real;
  std::map<std::string, double> cpu;
};

std::chrono::steady_clock::time_point game_now{};
std::chrono::steady_clock::time_point read_game_now() {
  return game_now;
}

struct FrameTimes {
  std::vector<double> looking;  // microseconds
  std::vector<double> others;
};

// `seconds` of frames at 1 ms each; the frames on the heartbeat's second are the looking ones.
FrameTimes time_frames(bool link_notices, int seconds) {
  (*hapticfeed::settingsStore())["LinkNotices"] = link_notices ? "1" : "0";
  const std::string state_path = std::string("DualSense/") + contract::kRelayStateFileName;
  std::ofstream(state_path) << "VERSION=1.0.0\nPAD=1\nLINK=USB\n";
  hapticfeed::setSteadyClock(&read_game_now);
  hapticfeed::forgetPassHistory();
  game_now += std::chrono::hours(1);
  runFramePass();  // the first frame writes, and starts the second's count
  FrameTimes times;
  for (int second = 0; second < seconds; ++second) {
    for (int frame = 1; frame <= 1000; ++frame) {
      game_now += std::chrono::milliseconds(1);
      if (frame == 1000) {
        // The relay's heartbeat, just before the frame that looks.
        fs::last_write_time(state_path, fs::file_time_type::clock::now());
      }
      const auto start = std::chrono::steady_clock::now();
      runFramePass();
      const std::chrono::duration<double, std::micro> took =
          std::chrono::steady_clock::now() - start;
      (frame == 1000 ? times.looking : times.others).push_back(took.count());
    }
  }
  hapticfeed::setSteadyClock(nullptr);
  return times;
}

void print_frames(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("  %-34s median %7.2f us, 99th percentile %7.2f us (%zu frames)\n", what,
              times[times.size() / 2], times[times.size() * 99 / 100], times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder =
      fs::temp_directory_path() / ("frame_pass_bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder / "DualSense");
  fs::create_directories(folder / "Tallowmere");
  fs::current_path(folder);
  set_up_game();
  std::cout << "status file: " << status_bytes.size() << " bytes in " << folder / "DualSense"
            << '\n';

  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Real clock and disk, so the looking frames go through the whole stat and read.
  std::printf("frame times, 1 ms game frames, the relay's state touched once a second:\n");
  const FrameTimes on = time_frames(true, 200);
  const FrameTimes off = time_frames(false, 200);
  print_frames("LinkNotices=1, looking frames", on.looking);
  print_frames("LinkNotices=0, heartbeat frames", off.looking);
  print_frames("LinkNotices=1, other frames", on.others);
  print_frames("LinkNotices=0, other frames", off.others);

  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
  for (const auto* times : {&reporter.real, &reporter.cpu}) {
    if (!times->contains("BM_BareWrite")) return 0;
    const double bare = times->at("BM_BareWrite");
    const char* kind = times == &reporter.real ? "real" : "CPU";
    std::printf("%s time, medians: bare write %.2f us\n", kind, bare / 1000.0);
    for (const auto& [name, target] : {std::pair{"BM_PassUnchanged", kUnchangedTarget},
                                       std::pair{"BM_PassChanged", kChangedTarget}}) {
      if (!times->contains(name)) continue;
      const double pass = times->at(name);
      std::printf("  %-17s %8.2f us, ratio to the bare write %.3f (target <= %.2f)\n", name,
                  pass / 1000.0, pass / bare, target);
    }
  }
  return 0;
}
