#pragma once
// Runs a relay program (the real padrelay) against the virtual pad, from the outside: in a working
// folder of its own, with LD_LIBRARY_PATH pointing at the virtual libhidapi-hidraw.so.0 (or, for
// padrelay_vds.exe, through a launcher such as wine64), its console captured, its log, the pad's
// trace and the pad's plug file at hand. For the end-to-end tests and the benchmark.
//
// Files: <root>/run is the program's working folder (Settings.ini, inputs.dat, padrelay.log);
// <root>/console.txt, <root>/trace.txt and <root>/plug live beside it, so that writing them never
// disturbs a program that watches its own folder.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace.hpp"

namespace vds {

using namespace std::chrono_literals;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RelaySetup {
  std::filesystem::path program;  // the relay executable
  std::filesystem::path pad_dir;  // folder of the virtual libhidapi-hidraw.so.0; empty: none
  // Command that runs the program (wine64 for a Windows build), empty to run it directly. The
  // process started is the launcher's: under Wine it becomes the Windows program itself, so
  // signals, exit status and CPU use are the program's.
  std::vector<std::string> launcher;
  std::string bus = "usb";  // VDS_BUS
  std::string product;      // VDS_PRODUCT; empty for a DualSense
  bool plugged = true;      // the plug file's content at start
  // Added to the program's environment. XDG_RUNTIME_DIR is <root> unless given here, so that
  // programs of separate tests never share the one-relay lock.
  std::vector<std::pair<std::string, std::string>> extra_env;
  // The working folder; empty for <root>/run.
  std::filesystem::path work_dir;
  // Signals blocked when the program starts (a blocked mask is inherited through exec).
  std::vector<int> blocked_signals;
  // Raised in the program's process before it starts (0: none); with the signal blocked it is
  // pending from the program's first instruction on, however slow the test is.
  int pending_signal = 0;
  // Standard output is a pipe whose reader has gone, as with `padrelay | head -1` once head has
  // exited; standard error still goes to the console file.
  bool stdout_to_closed_pipe = false;
  // Standard output is a pseudo-terminal, as in a console window; read it with terminal().
  bool stdout_to_terminal = false;
};

class RelayProcess {
 public:
  RelayProcess(RelaySetup setup, std::filesystem::path root);
  ~RelayProcess();  // kills and reaps a program still running
  RelayProcess(const RelayProcess&) = delete;
  RelayProcess& operator=(const RelayProcess&) = delete;

  void start();
  pid_t pid() const { return pid_; }
  bool running();
  void signal(int number);
  // The exit status (128 + signal number for a program killed by a signal), or nullopt while it
  // runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 15s);
  // Resource use of the program once it has been reaped.
  const rusage& usage() const { return usage_; }

  const std::filesystem::path& work_dir() const { return work_dir_; }
  const std::filesystem::path& trace_path() const { return trace_path_; }
  std::filesystem::path status_path() const { return work_dir_ / "inputs.dat"; }

  std::string console() const;
  // Everything the program wrote to its terminal so far (stdout_to_terminal), as raw bytes.
  std::string terminal();
  std::string log() const;
  // The log's lines, line ends removed.
  std::vector<std::string> log_lines() const;
  std::vector<TraceEvent> trace() const;

  // Plugs the pad in or pulls it out. Each plug-in uses a new text, so the pad counts as a new
  // connection even when the program never noticed the unplug.
  void plug(bool present);
  void deny_access();

 private:
  RelaySetup setup_;
  std::filesystem::path root_;
  std::filesystem::path work_dir_;
  std::filesystem::path trace_path_;
  std::filesystem::path plug_path_;
  std::filesystem::path console_path_;
  pid_t pid_ = -1;
  int terminal_fd_ = -1;  // the pseudo-terminal's controlling side
  std::string terminal_text_;
  bool reaped_ = false;
  int status_ = 0;
  rusage usage_{};
  unsigned plug_count_ = 0;
};

// Polls `condition` every few milliseconds until it holds or `timeout` has passed; true when it
// held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s);

// The status text as the plug-in composes it (six lines, LF, none after the last).
std::string status_text(std::string_view mode, double stiffness, double pulse_rate, double health,
                        bool overpowered, std::string_view left_trigger_mode);

// Replaces a file's content the way the plug-in does: open with truncation, one write, close.
// Returns monotonic_us() taken just before the close, or 0 when the file could not
// be written.
std::uint64_t write_like_plugin(const std::filesystem::path& path, std::string_view text);

// Writes a whole file at once (for set-up, not for racing the relay).
void write_file(const std::filesystem::path& path, std::string_view text);
std::string read_file(const std::filesystem::path& path);

// Lines of `text`, split at LF with a CR before it removed.
std::vector<std::string> split_lines(std::string_view text);

// CPU time used so far by every live thread of a process, and how many times its threads were put
// on a CPU (about the number of wake-ups), from /proc/<pid>/task/*/schedstat.
struct CpuUse {
  std::uint64_t ns = 0;
  std::uint64_t runs = 0;
};
CpuUse process_cpu(pid_t pid);
inline std::uint64_t process_cpu_ns(pid_t pid) {
  return process_cpu(pid).ns;
}
// Peak resident memory (VmHWM) of a live process, in kB; 0 if unknown.
std::uint64_t peak_rss_kb(pid_t pid);

}  // namespace vds
