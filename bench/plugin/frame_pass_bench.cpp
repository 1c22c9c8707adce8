// What one frame pass of the plug-in costs beside the least a writer of the status file pays:
// runFramePass() (every native through the in-process fake host, the settings reads, composing the
// text, writing inputs.dat when due) against a bare open-write-close of the same bytes, in one run.
// Two passes: one whose text is the last one written (the common frame: no disk work but the
// heartbeat once a second), and one whose text changed (health alternates), which writes. Prints
// the ratios of their medians to the bare write, real time and CPU, beside their targets. A third
// case times the frame that looks at Settings.ini (once a second: one stat of the file) one pass
// at a time, beside an ordinary unchanged pass timed the same way, and prints the median and the
// 99th percentile of each.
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
#include "game/fake_host.hpp"
#include "platform/clocks.hpp"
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
  hapticfeed::startScript();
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

// The clock the plug-in reads in BM_PassLooksAtSettings, moved by the case.
std::chrono::steady_clock::time_point bench_now;
std::chrono::steady_clock::time_point read_bench_now() {
  return bench_now;
}
// Per pass, in nanoseconds: the passes that looked at Settings.ini, and unchanged passes that did
// not.
std::vector<double> looking_ns;
std::vector<double> plain_ns;

double time_pass_ns() {
  const auto start = std::chrono::steady_clock::now();
  runFramePass();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Every timed pass is one whose look at the file is due (a second after the last) while the status
// file's heartbeat is not: an untimed pass half a second before it changed the text, so it wrote.
// The file itself is unchanged, so the look is the stat alone. An unchanged pass a frame later is
// timed too, for comparison.
void BM_PassLooksAtSettings(benchmark::State& state) {
  using std::chrono::milliseconds;
  int& health = sim::host().model.state.target.health;
  hapticfeed::setSteadyClock(&read_bench_now);
  // After every earlier look and write, which went by the system's clock.
  bench_now = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  health = health == 75 ? 76 : 75;
  runFramePass();  // writes and looks: the second starts here
  for (auto _ : state) {
    bench_now += milliseconds(500);
    health = health == 75 ? 76 : 75;
    runFramePass();
    bench_now += milliseconds(500);
    const double looking = time_pass_ns();
    state.SetIterationTime(looking / 1e9);
    looking_ns.push_back(looking);
    bench_now += milliseconds(16);
    plain_ns.push_back(time_pass_ns());
    bench_now -= milliseconds(16);
  }
  // The writer's and the watch's last times are far ahead of the system's clock now: start both
  // afresh on it, outside the timing, so that the other cases see the heartbeat and the looks.
  hapticfeed::setSteadyClock(nullptr);
  health = 75;
  hapticfeed::forgetPassHistory();
  runFramePass();
}

// The value below which `percent` of `samples` lie (nearest rank).
double percentile(std::vector<double> samples, double percent) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(percent / 100.0 * static_cast<double>(samples.size()));
  return samples[std::min(rank, samples.size() - 1)];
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
BENCHMARK(BM_PassLooksAtSettings)
    ->Repetitions(25)
    ->MinTime(0.2)
    ->UseManualTime()
    ->ReportAggregatesOnly(true);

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
  std::ofstream(folder / "DualSense" / contract::kSettingsFileName) << "LeftTriggerMode=1\n";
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
  if (!looking_ns.empty()) {
    std::printf(
        "per pass, %zu of each: looks at Settings.ini median %.2f us, p99 %.2f us; "
        "unchanged pass median %.2f us, p99 %.2f us\n",
        looking_ns.size(), percentile(looking_ns, 50) / 1000.0, percentile(looking_ns, 99) / 1000.0,
        percentile(plain_ns, 50) / 1000.0, percentile(plain_ns, 99) / 1000.0);
  }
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
