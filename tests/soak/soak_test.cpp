// Two minutes of the whole chain at 240 fps: simgame runs the real plug-in through a busy scenario,
// the real padrelay follows the status file on the virtual pad. Meant for the sanitizer build,
// where a leak, a use after free or undefined behaviour in either program ends the run.
//
// Unasked pad changes. Status changes are the frames whose status file differs from the frame
// before; frame n is written no earlier than n / 240 s after the game's start (the game never runs
// ahead of its schedule), and every time here is taken from a moment before that start, so a status
// change always has an earlier time than the report it causes. A report that changes a trigger or
// the light bar's control must then follow a status change not yet answered by an earlier change.
// A report that changes only the colour must do the same unless a status with a pulse rate was in
// force within the second before it (the pulse's own steps). A report that changes nothing at all
// is an answer without evidence: with no other program on the pad there must be none.
//
// Flat resources: the largest resident size and descriptor count of each program in the last 20 s
// of the game against the first 20 s, printed for the record.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame_trace.hpp"
#include "relay_process.hpp"
#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kFrameRate = 240.0;
constexpr double kWindowSeconds = 20.0;
// ASan keeps freed memory in a quarantine of 256 MB by default, which a program that allocates per
// pass fills slowly over minutes: a small one keeps the resident size a measure of live memory.
constexpr const char* kAsanOptions = "quarantine_size_mb=1:detect_leaks=1";

struct Resources {
  std::uint64_t rss_kb = 0;
  std::size_t fds = 0;
};

Resources resources_of(pid_t pid) {
  Resources r;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) r.rss_kb = std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++r.fds;
  }
  return r;
}

struct Sample {
  double t = 0.0;  // seconds since the anchor
  Resources game;
  Resources relay;
};

// The largest figures over samples with t in [from, until).
Resources peak(const std::vector<Sample>& samples, double from, double until,
               Resources Sample::*which) {
  Resources p;
  for (const Sample& s : samples) {
    if (s.t < from || s.t >= until) continue;
    p.rss_kb = std::max(p.rss_kb, (s.*which).rss_kb);
    p.fds = std::max(p.fds, (s.*which).fds);
  }
  return p;
}

struct StatusChange {
  double t = 0.0;
  bool pulsing = false;
};

bool pulsing(const std::optional<std::string>& file) {
  if (!file) return false;
  const auto at = file->find("PULSE_RATE=");
  if (at == std::string::npos) return false;
  return std::strtod(file->c_str() + at + 11, nullptr) > 0.0;
}

std::vector<StatusChange> status_changes(const sim::Trace& trace) {
  std::vector<StatusChange> changes;
  std::optional<std::string> before;
  for (std::size_t frame = 0; frame < trace.frames.size(); ++frame) {
    const auto& file = trace.frames[frame].file;
    if (frame > 0 && file == before) continue;
    changes.push_back({static_cast<double>(frame) / kFrameRate, pulsing(file)});
    before = file;
  }
  return changes;
}

struct PadChange {
  double t = 0.0;
  vds::PadState state;
};

// Every report of `reports` (time, state) that changes the pad without the status asking for it.
// Reports before the game's first status are the relay's start (the light-bar setup, then the
// triggers Off about 10 ms after the open), which no status asks for: the test takes its time
// anchor once the relay waits for the file, and on a loaded machine that can come after them.
std::vector<PadChange> unasked_changes(const std::vector<StatusChange>& status,
                                       const std::vector<PadChange>& reports) {
  std::vector<PadChange> unasked;
  std::size_t answered = 0;  // status changes [0, answered) have been answered
  const double game_start = status.empty() ? 0.0 : status.front().t;
  for (std::size_t i = 1; i < reports.size(); ++i) {
    const vds::PadState& before = reports[i - 1].state;
    const vds::PadState& now = reports[i].state;
    if (now == before) continue;
    const double t = reports[i].t;
    if (t < game_start) continue;
    // Status changes that happened before this report.
    const auto due = static_cast<std::size_t>(
        std::partition_point(status.begin(), status.end(),
                             [&](const StatusChange& c) { return c.t < t; }) -
        status.begin());
    vds::PadState recoloured = before;
    recoloured.rgb = now.rgb;
    const bool colour_only = recoloured == now;
    bool pulse_in_force = false;
    for (std::size_t k = 0; k < due && !pulse_in_force; ++k) {
      const double until = k + 1 < status.size() ? status[k + 1].t : t;
      pulse_in_force = status[k].pulsing && until >= t - 1.0;
    }
    // A pulse's own step answers no status change.
    if (colour_only && pulse_in_force) continue;
    if (due > answered) {
      answered = due;
      continue;
    }
    unasked.push_back(reports[i]);
  }
  return unasked;
}

std::string show(const vds::PadState& s) {
  return vds::describe_trigger("right", s.right) + "; " + vds::describe_trigger("left", s.left) +
         "; " + vds::describe_rgb(s.rgb) + " (" + std::string(vds::bar_name(s.bar)) + ")";
}

TEST(Soak, TwoMinutesAt240FpsStayCleanAndFlat) {
  vds::TempDir root;
  vds::RelaySetup setup;
  setup.program = PADRELAY_PATH;
  setup.pad_dir = VDS_LIBRARY_DIR;
  setup.extra_env = {{"ASAN_OPTIONS", kAsanOptions}};
  vds::RelayProcess relay(setup, root.path());
  fs::create_directories(root.path() / "DualSense");
  vds::write_file(root.path() / "DualSense" / "Settings.ini", "InputFilePath=./run\n");
  relay.start();
  ASSERT_TRUE(vds::wait_until([&] {
    return relay.log().find("waiting for input file") != std::string::npos;
  })) << relay.console();

  const fs::path frames = root.path() / "game.trace";
  const auto anchor = static_cast<std::int64_t>(vds::monotonic_us());
  const int game = simtest::start_process(
      {SIMGAME_PATH, "--trace", frames.string(), "--status", "run/inputs.dat", root.path().string(),
       fs::path(SIM_SCENARIO_DIR) / "soak.scenario"},
      root.path(), {{"ASAN_OPTIONS", kAsanOptions}}, root.path() / "game.txt");
  ASSERT_GT(game, 0);

  // Samples once a second until the game ends; a run far beyond its two minutes is stopped.
  std::vector<Sample> samples;
  int game_status = -1;
  const auto deadline = std::chrono::steady_clock::now() + 15min;
  while (std::chrono::steady_clock::now() < deadline) {
    int raw = 0;
    if (::waitpid(game, &raw, WNOHANG) == game) {
      game_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    const double t =
        static_cast<double>(static_cast<std::int64_t>(vds::monotonic_us()) - anchor) / 1e6;
    samples.push_back({t, resources_of(game), resources_of(relay.pid())});
    std::this_thread::sleep_for(1s);
  }
  if (game_status < 0) simtest::stop_process(game);
  const std::string game_output = vds::read_file(root.path() / "game.txt");
  ASSERT_EQ(game_status, 0) << game_output;
  ASSERT_TRUE(relay.running()) << relay.console();

  const auto events = relay.trace();
  relay.signal(SIGINT);
  EXPECT_EQ(relay.wait_exit(60s), 0) << relay.console();

  // Unasked changes.
  const sim::Trace trace = sim::parse_trace(vds::read_file(frames));
  const std::vector<StatusChange> status = status_changes(trace);
  std::vector<PadChange> reports;
  for (const auto& e : events) {
    if (auto s = vds::state_of(e)) {
      reports.push_back(
          {static_cast<double>(static_cast<std::int64_t>(e.t_us) - anchor) / 1e6, *s});
    }
  }
  const std::vector<PadChange> unasked = unasked_changes(status, reports);
  for (const PadChange& c : unasked) {
    ADD_FAILURE() << "unasked pad change at " << c.t << " s: " << show(c.state);
  }
  // Nobody else is on the pad: a report that repeats the pad's state answers nothing.
  const std::vector<vds::TraceEvent> unchanging = vds::unchanging_reports(events);
  for (const vds::TraceEvent& e : unchanging) {
    ADD_FAILURE() << "a report that changes nothing at "
                  << static_cast<double>(static_cast<std::int64_t>(e.t_us) - anchor) / 1e6
                  << " s: " << show(*vds::state_of(e));
  }

  // No parse message.
  for (const std::string& line : vds::split_lines(relay.log())) {
    EXPECT_EQ(line.find("parse"), std::string::npos) << line;
  }

  // Flat resources.
  ASSERT_FALSE(samples.empty());
  const double end = samples.back().t;
  ASSERT_GT(end, 3 * kWindowSeconds) << "the game ended early:\n" << game_output;
  struct Figures {
    const char* name;
    Resources Sample::*which;
  };
  for (const Figures& f :
       {Figures{"simgame", &Sample::game}, Figures{"padrelay", &Sample::relay}}) {
    const Resources first = peak(samples, 0.0, kWindowSeconds, f.which);
    const Resources last = peak(samples, end - kWindowSeconds, end + 1.0, f.which);
    std::cout << f.name << " VmRSS every 10 s (kB):";
    for (std::size_t k = 0; k < samples.size(); k += 10)
      std::cout << ' ' << (samples[k].*f.which).rss_kb;
    std::cout << "\n";
    std::cout << f.name << ": VmRSS " << first.rss_kb << " kB -> " << last.rss_kb << " kB, fds "
              << first.fds << " -> " << last.fds << "\n";
    // Under ASan both settle a few MB above their first window (allocator caches, stack depot):
    // padrelay rose from about 17 to 20 MB, most of it in the first minute. A leak of 150 bytes a
    // frame in the game, or of 1.5 kB a pass in the relay (about 3,500 passes), exceeds this.
    EXPECT_LE(last.rss_kb, first.rss_kb + std::max<std::uint64_t>(4096, first.rss_kb / 20))
        << f.name;
    // A file open for a moment during a pass may be seen in either window.
    EXPECT_LE(last.fds, first.fds + 1) << f.name;
  }
  std::size_t changes = 0;
  for (std::size_t i = 1; i < reports.size(); ++i)
    changes += reports[i].state != reports[i - 1].state;
  std::cout << "frames " << trace.frames.size() << ", status changes " << status.size()
            << ", pad reports " << reports.size() << ", pad changes " << changes << ", unasked "
            << unasked.size() << ", samples " << samples.size() << "\n";
}

}  // namespace
