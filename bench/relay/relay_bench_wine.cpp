/*
 * Runs a Windows relay under Wine and prints its CPU use, the delay from a status file rewrite to
 * the matching pad report, and its peak memory. The run first makes sure a Wine prefix exists,
 * then starts the relay on a status file already in place and waits for the first trigger force.
 * The status file is the input to the relay, and the pad's trace is what comes back: the helpers
 * write one and search the other. The measurements share one relay process, so each phase first
 * puts the file into the state it needs.
 */
#include "relay_bench_wine.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay_process.hpp"
#include "trace.hpp"

// POSIX has the program declare this itself; the list ends with a null pointer.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bench's own prefix, made on the first run (wineboot takes a minute) and kept.
bool ensure_prefix(const fs::path& prefix) {
  if (fs::exists(prefix / "system.reg")) return true;
  std::printf("making the Wine prefix %s (once)\n", prefix.c_str());
  std::fflush(stdout);
  std::string wine = WINE64_PATH, boot = "wineboot", init = "-i";
  std::vector<char*> argv{wine.data(), boot.data(), init.data(), nullptr};
  std::vector<std::string> env{"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all"};
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  std::vector<char*> envp;
  // These pointers reach into the strings of env, so env must not grow or change from here until
  // the spawn.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // wineboot returns before the wineserver has written the prefix out.
  return vds::wait_until([&] { return fs::exists(prefix / "system.reg"); }, 120s);
}

// The wineserver of `prefix`: every wait, file notification and timer of a Windows program under
// Wine goes through it, so its CPU time belongs to the relay's cost.
pid_t wineserver_of(const fs::path& prefix) {
  // The match is on the whole variable, so the prefix must be spelled exactly as it was handed to
  // the relay in extra_env.
  const std::string want = "WINEPREFIX=" + prefix.string();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes, which also lets std::stol read the name below.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    // A process that ended since the listing has no readable comm and is skipped.
    if (!std::getline(comm, command) || command.rfind("wineserver", 0) != 0) continue;
    // The entries of environ are separated by NUL bytes, not newlines. If it cannot be opened, the
    // loop does not run and the search goes on.
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(environment, variable, '\0');) {
      if (variable == want) return static_cast<pid_t>(std::stol(name));
    }
  }
  return -1;
}

struct Share {
  double relay = 0;       // percent of one core
  double wineserver = 0;  // percent of one core
};

// CPU time used during the window over the wall time that passed: 15 ms of CPU in 1500 ms gives 1
// %. The wall time is measured, not taken from window, since a sleep may last longer than asked.
Share cpu_share(pid_t relay, pid_t server, std::chrono::milliseconds window) {
  const auto relay0 = vds::process_cpu(relay), server0 = vds::process_cpu(server);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(window);
  const auto relay1 = vds::process_cpu(relay), server1 = vds::process_cpu(server);
  const auto wall = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  return {100.0 * static_cast<double>(relay1.ns - relay0.ns) / wall,
          100.0 * static_cast<double>(server1.ns - server0.ns) / wall};
}

std::string percent(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f %%", value);
  return text;
}

std::string status(double stiffness, double rate) {
  return vds::status_text("GUN_MANUAL", stiffness, rate, 1.0, false, "1");
}

// Gives -1 for an event that holds no pad state, which matches none of the forces waited for.
int right_force(const vds::TraceEvent& e) {
  const auto s = vds::state_of(e);
  return s ? s->right.params[1] : -1;
}

// Searches from the newest event back and judges by the first one that holds a state, so a force
// that was set earlier and since replaced does not count.
bool wait_for_force(const vds::RelayProcess& relay, int force) {
  return vds::wait_until([&] {
    const auto trace = relay.trace();
    for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
      if (vds::state_of(*it)) return right_force(*it) == force;
    }
    return false;
  });
}

// Nearest rank: with 20 values, p 0.5 gives rank 10, index 9 of the sorted copy, and p 1.0 gives
// the largest. No values give NAN.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::min(index > 0 ? index - 1 : 0, values.size() - 1)];
}

}  // namespace

int run_wine_bench(bool quick, const std::string& bus) {
  const auto window = quick ? 1500ms : 10'000ms;
  const auto settle = quick ? 300ms : 1000ms;
  const fs::path prefix = WINE_BENCH_PREFIX;
  if (std::string_view(PADRELAY_VDS_PATH).empty() || std::string_view(WINE64_PATH).empty()) {
    std::fprintf(stderr,
                 "relay_bench --wine needs wine64 and a Windows build: configure with "
                 "-DHAPTIC_WINDOWS_BUILD_DIR=<the built windows preset>\n");
    return 2;
  }
  std::printf("relay_bench --wine: %s under %s, virtual pad over %s, windows of %.1f s%s\n",
              PADRELAY_VDS_PATH, WINE64_PATH, bus.c_str(),
              static_cast<double>(window.count()) / 1000.0, quick ? " (quick)" : "");
  if (!ensure_prefix(prefix)) {
    std::fprintf(stderr, "relay_bench: cannot make the Wine prefix %s\n", prefix.c_str());
    return 1;
  }

  // Declared before the relay so that it is destroyed after it.
  vds::TempDir root;
  vds::RelaySetup setup;
  setup.program = PADRELAY_VDS_PATH;
  setup.launcher = {WINE64_PATH};
  setup.bus = bus;
  setup.extra_env = {{"WINEPREFIX", prefix.string()}, {"WINEDEBUG", "-all"}};
  vds::RelayProcess relay(setup, root.path());
  // Written before the start, so the relay's first read finds stiffness 0, which shows as force
  // 90.
  vds::write_like_plugin(relay.status_path(), status(0, 0));
  relay.start();
  if (!wait_for_force(relay, 90)) {
    std::fprintf(stderr, "relay_bench: padrelay_vds.exe never set the first effect\n%s\n",
                 relay.log().c_str());
    return 1;
  }
  // Looked up only once the relay has set an effect, as Wine's server is surely running by then.
  const pid_t server = wineserver_of(prefix);
  std::this_thread::sleep_for(settle);
  std::printf("%-46s %-12s %s\n", "figure", "padrelay", "wineserver (whole prefix)");

  const Share idle = cpu_share(relay.pid(), server, window);
  std::printf("%-46s %-12s %.3f %%\n", "CPU, unchanging file, PULSE_RATE 0",
              percent(idle.relay).c_str(), idle.wineserver);
  for (const double rate : {1.0, 2.0}) {
    vds::write_like_plugin(relay.status_path(), status(0, rate));
    std::this_thread::sleep_for(settle);
    // Both times bracket the CPU window, so only reports sent within it count; 3 reports in 1.5 s
    // print as 2 per second.
    const std::uint64_t from = vds::monotonic_us();
    const Share pulsing = cpu_share(relay.pid(), server, window);
    const std::uint64_t to = vds::monotonic_us();
    std::size_t reports = 0;
    for (const auto& e : relay.trace())
      reports += vds::state_of(e) && e.t_us >= from && e.t_us < to;
    char label[64];
    std::snprintf(label, sizeof label, "CPU, pulsing at rate %.0f (%.0f reports/s)", rate,
                  static_cast<double>(reports) * 1e6 / static_cast<double>(to - from));
    std::printf("%-46s %-12s %.3f %%\n", label, percent(pulsing.relay).c_str(), pulsing.wineserver);
  }
  vds::write_like_plugin(relay.status_path(), status(0, 0));
  // Back at force 90, so that the first change below, to 91, is a real one.
  wait_for_force(relay, 90);

  // Rewrite to report: one change at a time, each waited for, at times out of step with the
  // relay's safety pass. The writer's clock and the pad's trace clock are the same under Wine.
  std::vector<double> ms;
  const int changes = quick ? 20 : 100;
  for (int k = 0; k < changes; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(37 + k % 50));
    // Runs from 91 to 178 and then starts over, so neighbouring changes always differ and an old
    // report cannot end the wait. The half step in the stiffness aims at the middle of a force
    // step, away from rounding at its edge: force 91 is written as 1.5 / 90, about 0.0167.
    const int force = 91 + k % 88;
    const std::uint64_t written =
        vds::write_like_plugin(relay.status_path(), status((force - 90 + 0.5) / 90.0, 0));
    if (!wait_for_force(relay, force)) break;
    for (const auto& e : relay.trace()) {
      // The trace keeps earlier reports, and with 100 changes force 91 comes up again at k = 88;
      // the time check passes over the first one.
      if (e.t_us >= written && right_force(e) == force) {
        ms.push_back(static_cast<double>(e.t_us - written) / 1000.0);
        break;
      }
    }
  }
  std::printf("%-46s median %.3f ms, p90 %.3f ms, max %.3f ms (%zu changes)\n",
              "latency rewrite->report", percentile(ms, 0.5), percentile(ms, 0.9),
              percentile(ms, 1.0), ms.size());
  // Read while the relay still runs, since the figure belongs to a live process.
  std::printf("%-46s %llu kB\n", "peak resident memory (VmHWM)",
              static_cast<unsigned long long>(vds::peak_rss_kb(relay.pid())));

  relay.signal(SIGINT);
  const auto code = relay.wait_exit(30s);
  std::printf("padrelay_vds.exe exit status: %s\n",
              code ? std::to_string(*code).c_str() : "did not end");
  // An empty code, from a relay that did not end in time, does not equal 0 and so gives 1 as well.
  return code == 0 ? 0 : 1;
}
