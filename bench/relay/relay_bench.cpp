// relay_bench: runs the real padrelay on the virtual pad and prints what it costs, each figure
// beside a calibration measured in the same run on the same machine.
//
//   relay_bench [--quick] [--bus usb|bluetooth] [--wine]
//
// Then the Debian build beside the portable one (PADRELAY_PORTABLE_PATH), which reaches the pad
// through the kernel's hidraw nodes where no virtual pad can stand: each as shipped, on this
// machine's own devices (both drive a real pad found there alike), with their CPU use, read and
// write calls, and memory while they wait for a pad, or drive it, with an unchanging status file.
//
// Figures: CPU share of one core while idle (unchanging status file, PULSE_RATE 0), while pulsing
// at rates 1 and 2, and while the status file is rewritten 60 and 240 times a second the plug-in's
// way; latency from a rewrite (the writer's clock, the pad trace's, just before close) to the pad's
// report carrying the new effect; reports and thread runs a second while pulsing; private and
// resident memory. Each beside its floor, measured in the same run by children of ours that do only
// the bare work: a reader that sleeps on inotify and reads the status file once per rewrite (beside
// the rewrite figures, over the same window); a timer that wakes once per report the relay sent
// while pulsing and writes one 48-byte USB report to the virtual pad (beside the pulsing figures,
// over a window of the same length right after). Calibrations for scale: a 4 ms timer loop, a
// spinning child.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "relay_bench_wine.hpp"
#include "relay_process.hpp"
#include "trace.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  bool quick = false;
  std::string bus = "usb";
  bool wine = false;  // the Windows build under Wine instead (relay_bench_wine.cpp)
};

// A child of ours for a floor or a calibration: this program again, with `args` (the first names
// the child's job) and `env` added to its environment.
class Child {
 public:
  explicit Child(std::vector<std::string> args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>("/proc/self/exe")};
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv("/proc/self/exe", argv.data());
      ::_exit(127);
    }
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

timespec plus_ns(timespec at, std::int64_t ns) {
  at.tv_nsec += ns;
  at.tv_sec += at.tv_nsec / 1'000'000'000;
  at.tv_nsec %= 1'000'000'000;
  return at;
}

[[noreturn]] void run_timer_child() {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    next = plus_ns(next, 4'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

// The reading floor: sleeps on inotify for the status file's folder and reads the file once each
// time a writer closes it.
[[noreturn]] void run_reader_floor(const std::filesystem::path& file) {
  const int notify = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(notify, file.parent_path().c_str(), IN_CLOSE_WRITE);
  const std::string name = file.filename().string();
  alignas(inotify_event) char events[4096];
  char text[4096];
  for (;;) {
    const ssize_t length = ::read(notify, events, sizeof events);
    bool ours = false;
    for (ssize_t offset = 0; offset < length;) {
      inotify_event event{};
      std::memcpy(&event, events + offset, sizeof event);
      ours = ours || (event.len > 0 && name == events + offset + sizeof event);
      offset += static_cast<ssize_t>(sizeof event + event.len);
    }
    if (!ours) continue;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (::read(fd, text, sizeof text) > 0) {
    }
    ::close(fd);
  }
}

// The reporting floor: wakes on an absolute timer every `period_ns` and writes one 48-byte USB
// report (a new colour) to the virtual pad, loaded as the relay loads it.
[[noreturn]] void run_writer_floor(std::int64_t period_ns) {
  const std::string path = std::string(VDS_LIBRARY_DIR) + "/libhidapi-hidraw.so.0";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Open = void* (*)(unsigned short, unsigned short, const wchar_t*);
  using Write = int (*)(void*, const unsigned char*, std::size_t);
  const auto open = reinterpret_cast<Open>(dlsym(library, "hid_open"));
  const auto write = reinterpret_cast<Write>(dlsym(library, "hid_write"));
  void* dev = open(0x054C, 0x0CE6, nullptr);
  if (dev == nullptr) ::_exit(1);
  std::array<unsigned char, 48> report{};
  report[0] = 0x02;
  report[2] = 0x04;  // light-bar colour only
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (unsigned char colour = 0;; ++colour) {
    next = plus_ns(next, period_ns);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    report[46] = colour;
    write(dev, report.data(), report.size());
  }
}

[[noreturn]] void run_busy_child() {
  volatile std::uint64_t n = 0;
  for (;;) n = n + 1;
}

struct CpuShare {
  double percent = 0;          // of one core
  double runs_per_second = 0;  // times a thread of the process was put on a CPU
};

CpuShare cpu_share(pid_t pid, std::chrono::milliseconds window) {
  const vds::CpuUse before = vds::process_cpu(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(window);
  const vds::CpuUse after = vds::process_cpu(pid);
  const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  return {100.0 * static_cast<double>(after.ns - before.ns) / static_cast<double>(wall),
          static_cast<double>(after.runs - before.runs) * 1e9 / static_cast<double>(wall)};
}

double cpu_percent(pid_t pid, std::chrono::milliseconds window) {
  return cpu_share(pid, window).percent;
}

void row(std::string_view figure, const std::string& value, std::string_view target,
         const std::string& floor) {
  std::printf("%-46s %-12s %-20s %s\n", std::string(figure).c_str(), value.c_str(),
              std::string(target).c_str(), floor.c_str());
  std::fflush(stdout);
}

// A process's memory: what it alone has written (Private_Dirty of /proc/PID/smaps_rollup) and its
// resident set.
struct Memory {
  std::uint64_t private_dirty_kb = 0;
  std::uint64_t rss_kb = 0;
};

std::uint64_t field_kb(const std::filesystem::path& file, std::string_view field) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

Memory memory_of(pid_t pid) {
  const std::filesystem::path proc = std::filesystem::path("/proc") / std::to_string(pid);
  return {field_kb(proc / "smaps_rollup", "Private_Dirty:"), field_kb(proc / "status", "VmRSS:")};
}

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char text[128];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

std::string status(std::string_view mode, double stiffness, double rate) {
  return vds::status_text(mode, stiffness, rate, 1.0, false, "1");
}

// Reports in the trace between two instants on the trace's clock, and how many of them changed the
// colour.
struct ReportCount {
  std::size_t reports = 0;
  std::size_t colour_changes = 0;
};

ReportCount count_reports(const std::vector<vds::TraceEvent>& trace, std::uint64_t from,
                          std::uint64_t to) {
  ReportCount count;
  std::optional<vds::PadState> previous;
  for (const auto& e : trace) {
    const auto state = vds::state_of(e);
    if (!state) continue;
    if (e.t_us >= from && e.t_us < to) {
      ++count.reports;
      if (previous && previous->rgb != state->rgb) ++count.colour_changes;
    }
    previous = state;
  }
  return count;
}

struct Latency {
  std::vector<double> ms;      // per rewrite that reached the pad
  std::size_t superseded = 0;  // rewrites overtaken by the next one before a report carried them
};

// Rewrites the status file `per_second` times a second for `window`, each time with a right-trigger
// force that differs from the one before, and records each rewrite's time.
struct Rewrite {
  std::uint64_t t_us;
  int force;
};

std::vector<Rewrite> rewrite_for(const vds::RelayProcess& relay, int per_second,
                                 std::chrono::milliseconds window, bool vary) {
  std::vector<Rewrite> writes;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / per_second);
  auto next = Clock::now();
  const auto end = next + window;
  for (int k = 0; Clock::now() < end; ++k) {
    // GUN_MANUAL: force = 90 x (1 + s), truncated; the half keeps %f rounding from dropping a unit.
    const int force = vary ? 91 + k % 88 : 90;
    const double stiffness = (force - 90 + 0.5) / 90.0;
    const std::uint64_t t =
        vds::write_like_plugin(relay.status_path(), status("GUN_MANUAL", stiffness, 0));
    writes.push_back({t, force});
    next += period;
    std::this_thread::sleep_until(next);
  }
  return writes;
}

Latency latencies(const std::vector<Rewrite>& writes, const std::vector<vds::TraceEvent>& trace) {
  Latency result;
  std::vector<std::pair<std::uint64_t, int>> reports;
  for (const auto& e : trace) {
    if (auto s = vds::state_of(e)) reports.emplace_back(e.t_us, s->right.params[1]);
  }
  std::size_t from = 0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // A report for this rewrite may still come shortly after the next rewrite (it was read first).
    const std::uint64_t horizon =
        (i + 1 < writes.size() ? writes[i + 1].t_us : writes[i].t_us + 1'000'000) + 50'000;
    while (from < reports.size() && reports[from].first < writes[i].t_us) ++from;
    bool found = false;
    for (std::size_t j = from; j < reports.size() && reports[j].first < horizon; ++j) {
      if (reports[j].second == writes[i].force) {
        result.ms.push_back(static_cast<double>(reports[j].first - writes[i].t_us) / 1000.0);
        found = true;
        break;
      }
    }
    if (!found) ++result.superseded;
  }
  return result;
}

// CPU time the virtual pad itself spends on one accepted report (check, decode, trace line),
// measured in-process: the relay's CPU figures include it, since the pad runs inside the relay.
double pad_cost_us_per_report(const std::filesystem::path& dir) {
  vds::write_file(dir / "plug", "1\n");
  setenv("VDS_BUS", "usb", 1);
  setenv("VDS_TRACE", (dir / "trace.txt").c_str(), 1);
  setenv("VDS_PLUG", (dir / "plug").c_str(), 1);
  const std::string path = std::string(VDS_LIBRARY_DIR) + "/libhidapi-hidraw.so.0";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return NAN;
  using Open = void* (*)(unsigned short, unsigned short, const wchar_t*);
  using Write = int (*)(void*, const unsigned char*, std::size_t);
  using Close = void (*)(void*);
  using Exit = int (*)();
  const auto open = reinterpret_cast<Open>(dlsym(library, "hid_open"));
  const auto write = reinterpret_cast<Write>(dlsym(library, "hid_write"));
  const auto close = reinterpret_cast<Close>(dlsym(library, "hid_close"));
  const auto exit = reinterpret_cast<Exit>(dlsym(library, "hid_exit"));
  double result = NAN;
  if (void* dev = open != nullptr ? open(0x054C, 0x0CE6, nullptr) : nullptr) {
    std::array<unsigned char, 48> report{};
    report[0] = 0x02;
    report[2] = 0x04;  // light-bar colour only
    constexpr int kReports = 2000;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    for (int i = 0; i < kReports; ++i) {
      report[46] = static_cast<unsigned char>(i);
      write(dev, report.data(), report.size());
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    close(dev);
    result = (static_cast<double>(t1.tv_sec - t0.tv_sec) * 1e6 +
              static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e3) /
             kReports;
  }
  if (exit != nullptr) exit();
  dlclose(library);
  for (const char* name : {"VDS_BUS", "VDS_TRACE", "VDS_PLUG"}) unsetenv(name);
  return result;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const auto index =
      static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

bool wait_for_force(const vds::RelayProcess& relay, int force) {
  return vds::wait_until([&] {
    const auto trace = relay.trace();
    for (auto it = trace.rbegin(); it != trace.rend(); ++it) {
      if (auto s = vds::state_of(*it)) return s->right.params[1] == force;
    }
    return false;
  });
}

// read(2)- and write(2)-like calls a process made so far (syscr and syscw of /proc/PID/io).
std::uint64_t read_write_calls(pid_t pid) {
  const std::filesystem::path io = std::filesystem::path("/proc") / std::to_string(pid) / "io";
  std::ifstream in(io);
  std::uint64_t calls = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("syscr:") || line.starts_with("syscw:")) {
      calls += std::strtoull(line.c_str() + 6, nullptr, 10);
    }
  }
  return calls;
}

struct BuildCost {
  CpuShare cpu;
  double calls_per_second = 0;
  Memory memory;
  bool pad = false;  // it drives a pad of this machine's
};

std::optional<BuildCost> cost_on_this_machine(const std::filesystem::path& program,
                                              std::chrono::milliseconds window,
                                              std::chrono::milliseconds settle) {
  vds::TempDir root;
  vds::RelaySetup setup;
  setup.program = program;
  vds::RelayProcess relay(setup, root.path());
  vds::write_like_plugin(relay.status_path(), status("GUN_MANUAL", 0, 0));
  relay.start();
  BuildCost cost;
  const auto settled = [&] {
    const std::string log = relay.log();
    cost.pad = log.find("DualSense initialized") != std::string::npos;
    return cost.pad || log.find("No DualSense found") != std::string::npos;
  };
  if (!vds::wait_until(settled, 30s)) {
    std::fprintf(stderr, "relay_bench: %s neither found a pad nor said it found none\n%s\n",
                 program.c_str(), relay.log().c_str());
    return std::nullopt;
  }
  std::this_thread::sleep_for(settle);
  const std::uint64_t calls = read_write_calls(relay.pid());
  const auto t0 = Clock::now();
  cost.cpu = cpu_share(relay.pid(), window);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  cost.calls_per_second = static_cast<double>(read_write_calls(relay.pid()) - calls) / seconds;
  cost.memory = memory_of(relay.pid());
  relay.signal(SIGINT);
  if (relay.wait_exit(20s) != 0) {
    std::fprintf(stderr, "relay_bench: %s did not end cleanly on SIGINT\n", program.c_str());
    return std::nullopt;
  }
  return cost;
}

// The Debian build and the portable one side by side, in the same state on this machine.
int compare_builds(const Options& options) {
  if (std::string_view(PADRELAY_PORTABLE_PATH).empty()) return 0;
  const auto window = options.quick ? 5000ms : 20'000ms;
  const auto settle = options.quick ? 300ms : 1000ms;
  const auto debian = cost_on_this_machine(PADRELAY_PATH, window, settle);
  const auto portable = cost_on_this_machine(PADRELAY_PORTABLE_PATH, window, settle);
  if (!debian || !portable) return 1;
  std::printf(
      "\nportable padrelay %s beside the Debian build, on this machine's devices (%s), "
      "windows of %.1f s\n",
      PADRELAY_PORTABLE_PATH,
      portable->pad ? "each drives the pad found here" : "no pad here: each waits for one",
      static_cast<double>(window.count()) / 1000.0);
  std::printf("%-46s %-12s %-20s %s\n", "figure", "value", "target", "Debian build");
  row("portable: private memory (Private_Dirty)",
      format("%llu kB", static_cast<unsigned long long>(portable->memory.private_dirty_kb)),
      "<= 192 kB",
      format("%llu kB", static_cast<unsigned long long>(debian->memory.private_dirty_kb)));
  row("portable: resident memory (VmRSS)",
      format("%llu kB", static_cast<unsigned long long>(portable->memory.rss_kb)), "",
      format("%llu kB", static_cast<unsigned long long>(debian->memory.rss_kb)));
  row("portable: CPU, unchanging file", format("%.4f %%", portable->cpu.percent), "<= Debian build",
      format("%.4f %% (portable %.2f, Debian %.2f runs/s)", debian->cpu.percent,
             portable->cpu.runs_per_second, debian->cpu.runs_per_second));
  row("portable: read/write calls per second", format("%.2f", portable->calls_per_second),
      "<= Debian build", format("%.2f", debian->calls_per_second));
  return 0;
}

int run(const Options& options) {
  const auto window = options.quick ? 1500ms : 10'000ms;
  const auto settle = options.quick ? 300ms : 1000ms;
  std::printf("relay_bench: padrelay %s, virtual pad over %s, windows of %.1f s%s\n", PADRELAY_PATH,
              options.bus.c_str(), static_cast<double>(window.count()) / 1000.0,
              options.quick ? " (quick)" : "");
  std::printf("%-46s %-12s %-20s %s\n", "figure", "value", "target", "floor (same run)");

  double busy = 0;
  {
    Child spinner({"--busy-child"});
    busy = cpu_percent(spinner.pid(), options.quick ? 500ms : 2000ms);
  }

  double pad_us = NAN;
  {
    vds::TempDir scratch;
    pad_us = pad_cost_us_per_report(scratch.path());
  }

  vds::TempDir root;
  vds::RelaySetup setup;
  setup.program = PADRELAY_PATH;
  setup.pad_dir = VDS_LIBRARY_DIR;
  setup.bus = options.bus;
  vds::RelayProcess relay(setup, root.path());
  vds::write_like_plugin(relay.status_path(), status("GUN_MANUAL", 0, 0));
  relay.start();
  if (!wait_for_force(relay, 90)) {
    std::fprintf(stderr, "relay_bench: padrelay never set the first effect\n%s\n",
                 relay.log().c_str());
    return 1;
  }
  std::this_thread::sleep_for(settle);

  // Idle, beside a 4 ms timer loop over the same window. A percent of one core is 10^4 us of CPU a
  // second; divided by the runs a second it gives the cost of one wake-up on this machine.
  Memory timer_memory;
  {
    Child timer({"--timer-child"});
    CpuShare timer_share;
    std::thread calibration_thread([&] { timer_share = cpu_share(timer.pid(), window); });
    const CpuShare idle = cpu_share(relay.pid(), window);
    calibration_thread.join();
    row("CPU, unchanging file, no pulse", format("%.3f %%", idle.percent), "<= 0.05 %",
        format("relay ran %.1f times/s; for scale: 4 ms timer loop %.3f %% (%.0f us a wake), busy "
               "loop %.1f %%",
               idle.runs_per_second, timer_share.percent,
               timer_share.percent * 1e4 / timer_share.runs_per_second, busy));
    timer_memory = memory_of(timer.pid());
  }

  // The writer floor reports to its own virtual pad, tracing to a scratch file like the relay's.
  vds::TempDir floor_dir;
  const std::vector<std::pair<std::string, std::string>> floor_pad_env = {
      {"VDS_BUS", "usb"}, {"VDS_TRACE", (floor_dir.path() / "trace.txt").string()}};
  for (const double rate : {1.0, 2.0}) {
    vds::write_like_plugin(relay.status_path(), status("GUN_MANUAL", 0, rate));
    std::this_thread::sleep_for(settle);
    const std::uint64_t from = vds::monotonic_us();
    const CpuShare cpu = cpu_share(relay.pid(), window);
    const std::uint64_t to = vds::monotonic_us();
    const ReportCount count = count_reports(relay.trace(), from, to);
    const double seconds = static_cast<double>(to - from) / 1e6;
    const double per_second = static_cast<double>(count.reports) / seconds;

    CpuShare floor;
    if (per_second > 0) {
      Child writer({"--writer-floor", std::to_string(static_cast<std::int64_t>(1e9 / per_second))},
                   floor_pad_env);
      std::this_thread::sleep_for(settle);
      floor = cpu_share(writer.pid(), window);
    }
    const std::string label = format("%.0f", rate);
    row("CPU, pulsing at rate " + label, format("%.3f %%", cpu.percent),
        format("<= 1.5 x floor (%.2f)", cpu.percent / floor.percent),
        format("timer + 48-byte write %.3f %% (%.0f wakes/s, %.1f us a wake)", floor.percent,
               floor.runs_per_second, floor.percent * 1e4 / floor.runs_per_second));
    row("thread runs per report, pulsing at rate " + label,
        format("%.2f", cpu.runs_per_second / per_second), "1",
        format("%.1f reports/s (%.1f colour changes/s), %.1f us a run; the virtual pad's own "
               "share %.3f %% (%.1f us a report)",
               per_second, static_cast<double>(count.colour_changes) / seconds,
               cpu.percent * 1e4 / cpu.runs_per_second, per_second * pad_us / 1e4, pad_us));
  }
  vds::write_like_plugin(relay.status_path(), status("GUN_MANUAL", 0, 0));
  std::this_thread::sleep_for(settle);

  Child reader({"--reader-floor", relay.status_path().string()});
  for (const int per_second : {60, 240}) {
    // The plug-in's usual case: the same text again every frame; the bare reader follows the same
    // rewrites over the same window.
    double cpu = 0;
    double floor = 0;
    std::thread measure([&] { cpu = cpu_percent(relay.pid(), window); });
    std::thread measure_floor([&] { floor = cpu_percent(reader.pid(), window); });
    const auto same = rewrite_for(relay, per_second, window, false);
    measure.join();
    measure_floor.join();
    row("CPU, same text rewritten " + std::to_string(per_second) + "/s", format("%.3f %%", cpu),
        format("<= 1.2 x floor (%.2f)", cpu / floor),
        format("bare inotify reader %.3f %%; %.0f rewrites", floor,
               static_cast<double>(same.size())));

    const auto varied = rewrite_for(relay, per_second, options.quick ? 1000ms : 5000ms, true);
    wait_for_force(relay, varied.back().force);
    const Latency latency = latencies(varied, relay.trace());
    const std::string name = std::to_string(per_second) + "/s";
    row("latency rewrite->report, " + name + ", median",
        format("%.3f ms", percentile(latency.ms, 0.5)), "<= 1 ms",
        format("%.0f changes", static_cast<double>(varied.size())));
    row("latency rewrite->report, " + name + ", p99",
        format("%.3f ms", percentile(latency.ms, 0.99)), "<= 5 ms",
        format("%.0f overtaken by the next rewrite", static_cast<double>(latency.superseded)));
  }

  const Memory memory = memory_of(relay.pid());
  const Memory reader_memory = memory_of(reader.pid());
  row("private memory (Private_Dirty)",
      format("%llu kB", static_cast<unsigned long long>(memory.private_dirty_kb)), "<= 512 kB",
      format("bare reader %llu kB, 4 ms timer loop %llu kB",
             static_cast<unsigned long long>(reader_memory.private_dirty_kb),
             static_cast<unsigned long long>(timer_memory.private_dirty_kb)));
  row("resident memory (VmRSS)", format("%llu kB", static_cast<unsigned long long>(memory.rss_kb)),
      "",
      format("bare reader %llu kB, 4 ms timer loop %llu kB; relay peak (VmHWM) %llu kB",
             static_cast<unsigned long long>(reader_memory.rss_kb),
             static_cast<unsigned long long>(timer_memory.rss_kb),
             static_cast<unsigned long long>(vds::peak_rss_kb(relay.pid()))));
  relay.signal(SIGINT);
  const auto status_code = relay.wait_exit(20s);
  std::printf("padrelay exit status: %s\n",
              status_code ? std::to_string(*status_code).c_str() : "did not end");
  return status_code == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--timer-child") run_timer_child();
    if (arg == "--busy-child") run_busy_child();
    if (arg == "--reader-floor" && i + 1 < argc) run_reader_floor(argv[i + 1]);
    if (arg == "--writer-floor" && i + 1 < argc) run_writer_floor(std::atoll(argv[i + 1]));
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--wine") {
      options.wine = true;
    } else if (arg == "--bus" && i + 1 < argc) {
      options.bus = argv[++i];
    } else {
      std::fprintf(stderr, "usage: relay_bench [--quick] [--bus usb|bluetooth] [--wine]\n");
      return 2;
    }
  }
  // A program linked moments ago lies in dirty page cache, which the kernel counts as the process's
  // own dirty memory until it is written back: after a rebuild the relay would show a quarter of a
  // megabyte it never wrote.
  ::sync();
  if (options.wine) return run_wine_bench(options.quick, options.bus);
  const int status = run(options);
  return status != 0 ? status : compare_builds(options);
}
