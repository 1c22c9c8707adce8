// chain_bench: the whole chain as a player runs it, measured from outside. simgame plays a scene
// with the real plug-in (hapticfeed.so) while the real padrelay follows its status file on the
// virtual pad. For 60 and 240 frames a second, a steady scene (standing, full health and stamina)
// and a scene whose stamina changes every frame each run for a 10 s window; printed per run: the
// relay's CPU use in that window (share of one core, and wakes a second) and the plug-in's real
// time a pass on the script context, as simgame --time-passes reports it.
//
//   chain_bench [--window SECONDS]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "contract/bridge_contract.hpp"
#include "relay_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kSteadyRelayTarget = 0.05;  // percent of one core
// The plug-in waits 500 ms before its first pass; the relay then settles on its first read.
constexpr auto kSettle = 1500ms;

enum class Scene { Steady, Changing };

std::string scenario_text(int frame_rate, Scene scene, std::chrono::milliseconds length) {
  std::ostringstream text;
  text << "frame rate " << frame_rate << "\nstart: health 150 of 150, stamina 120 of 120\n";
  const long frames = static_cast<long>(length.count()) * frame_rate / 1000;
  if (scene == Scene::Steady) {
    text << frames << " frames:\n";
  } else {
    // Stamina steps down and back every frame: the pulse rate, and so the status text, always
    // changes.
    for (long frame = 0; frame < frames; ++frame) {
      text << "1 frame: stamina " << 60 + frame % 60 << " of 120\n";
    }
  }
  return text.str();
}

// Starts simgame with its console in `console`; gives its process id.
pid_t start_simgame(const fs::path& game, const fs::path& scenario, const fs::path& console) {
  const std::string program = SIMGAME_PATH;
  const std::string game_text = game.string();
  const std::string scenario_path = scenario.string();
  const std::string console_path = console.string();
  std::fflush(stdout);  // or the child's stdio would print what is buffered a second time
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(console_path.c_str(), "w", stdout);
    if (out == nullptr) ::_exit(127);
    const char* argv[] = {program.c_str(), "--time-passes", game_text.c_str(),
                          scenario_path.c_str(), nullptr};
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  return pid;
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

// The line simgame prints for --time-passes, or why there is none.
std::string pass_times(const std::string& console) {
  const auto at = console.find("script passes:");
  if (at == std::string::npos) return "no pass times from simgame";
  return console.substr(at, console.find('\n', at) - at);
}

struct RunResult {
  double relay_percent = 0.0;
  double relay_wakes_per_s = 0.0;
  std::string plugin_passes;
};

std::optional<RunResult> run(int frame_rate, Scene scene, std::chrono::milliseconds window) {
  vds::TempDir root;
  vds::RelaySetup setup;
  setup.program = PADRELAY_PATH;
  setup.pad_dir = VDS_LIBRARY_DIR;
  vds::RelayProcess relay(setup, root.path() / "relay");
  const fs::path game = root.path() / "game";
  fs::create_directories(game / "DualSense");
  fs::create_directories(game / "Tallowmere");
  // The plug-in writes straight into the relay's folder.
  vds::write_file(game / "DualSense" / contract::kSettingsFileName,
                  "InputFilePath=" + relay.work_dir().string() + "\n");
  const fs::path scenario = root.path() / "scene.scenario";
  vds::write_file(scenario, scenario_text(frame_rate, scene, kSettle + window + 1000ms));

  relay.start();
  if (!vds::wait_until(
          [&] { return relay.log().find("waiting for input file") != std::string::npos; })) {
    std::fprintf(stderr, "padrelay never began waiting for the status file:\n%s\n",
                 relay.log().c_str());
    return std::nullopt;
  }
  const fs::path console = root.path() / "simgame.txt";
  const pid_t game_pid = start_simgame(game, scenario, console);
  std::this_thread::sleep_for(kSettle);
  const vds::CpuUse before = vds::process_cpu(relay.pid());
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const vds::CpuUse after = vds::process_cpu(relay.pid());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  int status = 0;
  ::waitpid(game_pid, &status, 0);
  relay.signal(SIGINT);
  relay.wait_exit();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "simgame failed:\n%s\n", read_text(console).c_str());
    return std::nullopt;
  }
  if (relay.log().find("input file found") == std::string::npos) {
    std::fprintf(stderr, "padrelay never found the status file:\n%s\n", relay.log().c_str());
    return std::nullopt;
  }
  RunResult result;
  result.relay_percent = static_cast<double>(after.ns - before.ns) / 1e9 / seconds * 100.0;
  result.relay_wakes_per_s = static_cast<double>(after.runs - before.runs) / seconds;
  result.plugin_passes = pass_times(read_text(console));
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::milliseconds window = 10s;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--window" && i + 1 < argc) {
      window = std::chrono::milliseconds(std::atol(argv[++i]) * 1000);
    } else {
      std::fprintf(stderr, "usage: chain_bench [--window SECONDS]\n");
      return 1;
    }
  }
  std::printf(
      "chain_bench: simgame %s with %s, padrelay %s on the virtual pad, windows of %lld s\n",
      SIMGAME_PATH, HAPTICFEED_PATH, PADRELAY_PATH, static_cast<long long>(window.count() / 1000));
  bool all_ran = true;
  for (const int frame_rate : {60, 240}) {
    for (const Scene scene : {Scene::Steady, Scene::Changing}) {
      const char* name = scene == Scene::Steady ? "steady" : "stamina changes every frame";
      const auto result = run(frame_rate, scene, window);
      if (!result) {
        all_ran = false;
        continue;
      }
      std::printf("%3d fps, %s:\n  relay CPU %.4f%% of a core, %.1f wakes a second", frame_rate,
                  name, result->relay_percent, result->relay_wakes_per_s);
      if (scene == Scene::Steady) std::printf(" (target <= %.2f%%)", kSteadyRelayTarget);
      std::printf("\n  plug-in: %s\n", result->plugin_passes.c_str());
    }
  }
  return all_ran ? 0 : 1;
}
