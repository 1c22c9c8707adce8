/*
 * Starts one program in a prepared environment and then observes it through files, signals, a
 * pseudo-terminal and /proc. The constructor lays out the folders and the plug file, start() forks
 * and execs, and wait_exit() polls running(), which reaps the child as soon as it has ended. The
 * child's state is shared through pid_, reaped_ and status_: once wait4 has collected the child,
 * reaped_ keeps later calls from signalling or waiting on a number the system may have given to
 * another process.
 */
#include "relay_process.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace vds {
namespace fs = std::filesystem;

namespace {

// Reads errno on entry, so it belongs directly after the failing call.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// The names include the '=', so a longer name such as VDS_BUS_X does not match. VDS_STACK is
// dropped here and comes back only through extra_env.
bool is_replaced_variable(std::string_view entry) {
  for (std::string_view name : {"LD_LIBRARY_PATH=", "VDS_BUS=", "VDS_PRODUCT=", "VDS_TRACE=",
                                "VDS_PLUG=", "VDS_STACK=", "XDG_RUNTIME_DIR="}) {
    if (entry.starts_with(name)) return true;
  }
  return false;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the X's in place, so afterwards the pattern holds the real folder name.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vds-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload leaves an unremovable folder behind; an exception leaving a destructor
  // would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The paths are built from the members, not the parameters, which have been moved from by then;
// this relies on setup_ and root_ being declared first. With a work_dir outside root, root must
// already exist, because plug() writes there.
RelayProcess::RelayProcess(RelaySetup setup, fs::path root)
    : setup_(std::move(setup)),
      root_(std::move(root)),
      work_dir_(setup_.work_dir.empty() ? root_ / "run" : setup_.work_dir),
      trace_path_(root_ / "trace.txt"),
      plug_path_(root_ / "plug"),
      console_path_(root_ / "console.txt") {
  fs::create_directories(work_dir_);
  plug(setup_.plugged);
}

RelayProcess::~RelayProcess() {
  // SIGKILL cannot be blocked or caught, so blocked_signals does not hold up this wait.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::wait4(pid_, &status_, 0, &usage_);
  }
  if (terminal_fd_ >= 0) ::close(terminal_fd_);
}

void RelayProcess::start() {
  // Everything the child needs is built before fork: after it only async-signal-safe calls are
  // made.
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!is_replaced_variable(*entry)) env.emplace_back(*entry);
  }
  // pad_dir goes first so that its library is found before others: "/a" with an old value of
  // "/b:/c" gives "/a:/b:/c". An empty element would mean the current folder to the loader, hence
  // the checks.
  std::string library_path = setup_.pad_dir.string();
  if (const char* old = std::getenv("LD_LIBRARY_PATH"); old != nullptr && *old != '\0') {
    // Appended rather than built with "literal" + string, which GCC 12 at -O3 takes for an
    // overlapping copy (-Wrestrict, a false alarm that -Werror makes fatal).
    if (!library_path.empty()) library_path += ':';
    library_path += old;
  }
  if (!library_path.empty()) env.push_back("LD_LIBRARY_PATH=" + library_path);
  env.push_back("VDS_BUS=" + setup_.bus);
  if (!setup_.product.empty()) env.push_back("VDS_PRODUCT=" + setup_.product);
  env.push_back("VDS_TRACE=" + trace_path_.string());
  env.push_back("VDS_PLUG=" + plug_path_.string());
  bool runtime_dir_given = false;
  for (const auto& [name, value] : setup_.extra_env) {
    env.push_back(name + "=" + value);
    runtime_dir_given = runtime_dir_given || name == "XDG_RUNTIME_DIR";
  }
  if (!runtime_dir_given) env.push_back("XDG_RUNTIME_DIR=" + root_.string());
  // These pointers lead into the strings of env, which must not grow from here on: a reallocation
  // would leave them dangling.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> command = setup_.launcher;
  // Made absolute because the child changes folder before execve. execve does not search PATH, so
  // a launcher's first word must itself be a usable path.
  command.push_back(fs::absolute(setup_.program).string());
  std::string work = work_dir_.string();
  std::string console = console_path_.string();
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw_errno("open " + console);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0) throw_errno("open /dev/null");
  int stdout_fd = out;
  if (setup_.stdout_to_closed_pipe) {
    int ends[2];
    // none
    if (::pipe2(ends, O_CLOEXEC) != 0) throw_errno("pipe2");
    ::close(ends[0]);
    stdout_fd = ends[1];
  }
  if (setup_.stdout_to_terminal) {
    // Wide enough that the status line never wraps.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    int program_side = -1;
    // openpty takes no descriptor flags, so they are set afterwards. Only the controlling side is
    // made non-blocking, which lets terminal() return when there is nothing to read.
    if (::openpty(&terminal_fd_, &program_side, nullptr, nullptr, &size) != 0) {
      throw_errno("openpty");
    }
    ::fcntl(terminal_fd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(program_side, F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal_fd_, F_SETFL, O_NONBLOCK);
    stdout_fd = program_side;
  }
  // Blocked before fork, so that a signal sent as soon as start() returns is already held.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (const int number : setup_.blocked_signals) sigaddset(&blocked, number);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);

  const pid_t pid = ::fork();
  // The child leaves through _exit, so it neither flushes stdio buffers copied from the parent nor
  // runs its exit handlers. wait_exit() reports 126 when this set-up failed and 127 when execve
  // did.
  if (pid == 0) {
    if (::chdir(work.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(stdout_fd, 1) < 0 ||
        ::dup2(out, 2) < 0) {
      ::_exit(126);
    }
    if (setup_.pending_signal != 0) ::kill(::getpid(), setup_.pending_signal);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The signal mask is already restored here, so a failed fork does not leave the caller with
  // signals blocked.
  if (pid < 0) throw_errno("fork");
  // stdout_fd may be out itself, which must not be closed twice. Closing the terminal's program
  // side here lets reads on the other side fail once the program has gone.
  if (stdout_fd != out) ::close(stdout_fd);
  ::close(out);
  ::close(in);
  pid_ = pid;
  reaped_ = false;
}

bool RelayProcess::running() {
  if (pid_ <= 0 || reaped_) return false;
  // With WNOHANG, wait4 returns 0 while the child runs; when it returns the pid, status_ and
  // usage_ have been filled in.
  const pid_t r = ::wait4(pid_, &status_, WNOHANG, &usage_);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

void RelayProcess::signal(int number) {
  // A program that has ended but is not yet reaped still owns its pid, so the signal cannot hit a
  // stranger.
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

std::optional<int> RelayProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  // After a reap this succeeds at once, so repeated calls give the same status. A program killed
  // by SIGKILL (9) yields 137.
  if (!wait_until([this] { return !running(); }, timeout)) return std::nullopt;
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return std::nullopt;
}

std::string RelayProcess::console() const {
  return read_file(console_path_);
}

std::string RelayProcess::terminal() {
  char buffer[4096];
  // Reading consumes the output, so it is gathered in terminal_text_ and each call returns the
  // whole text. The loop stops when nothing is waiting or the other side is closed.
  for (;;) {
    const ssize_t got = terminal_fd_ < 0 ? -1 : ::read(terminal_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    terminal_text_.append(buffer, static_cast<std::size_t>(got));
  }
  return terminal_text_;
}
std::string RelayProcess::log() const {
  return read_file(work_dir_ / "padrelay.log");
}
std::vector<std::string> RelayProcess::log_lines() const {
  return split_lines(log());
}
std::vector<TraceEvent> RelayProcess::trace() const {
  return read_trace(trace_path_);
}

void RelayProcess::plug(bool present) {
  // The pad reads this file on every call; replace it whole so it never sees half a word.
  const fs::path temp = root_ / "plug.new";
  // The count rises only on a plug-in: "1 1", then "0", then "1 2".
  write_file(temp, present ? "1 " + std::to_string(++plug_count_) + "\n" : "0\n");
  fs::rename(temp, plug_path_);
}

void RelayProcess::deny_access() {
  const fs::path temp = root_ / "plug.new";
  // plug_count_ stays as it is, so the next plug-in still writes a text not used before.
  write_file(temp, "denied\n");
  fs::rename(temp, plug_path_);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    // One last check covers a condition that became true while this thread was asleep or off the
    // CPU.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(5ms);
  }
}

std::string status_text(std::string_view mode, double stiffness, double pulse_rate, double health,
                        bool overpowered, std::string_view left_trigger_mode) {
  char numbers[256];
  // %f prints six decimals, so 0.5 becomes 0.500000. The two mode names are appended outside the
  // buffer, so their length is not limited by it.
  std::snprintf(numbers, sizeof numbers,
                "STIFFNESS=%f\nPULSE_RATE=%f\nHEALTH=%f\nHEALTH_OVERPOWERED=%d\n", stiffness,
                pulse_rate, health, overpowered ? 1 : 0);
  std::string text = "MODE=";
  text += mode;
  text += '\n';
  text += numbers;
  text += "LEFT_TRIGGER_MODE=";
  text += left_trigger_mode;
  return text;
}

std::uint64_t write_like_plugin(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  const ssize_t written = ::write(fd, text.data(), text.size());
  // Taken before close, so the time cannot be later than a wake-up caused by the close. A short
  // write returns 0, like a failed open.
  const std::uint64_t before_close = monotonic_us();
  ::close(fd);
  return written == static_cast<ssize_t>(text.size()) ? before_close : 0;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // A failed open also ends up here, since the stream is then already in a failed state.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, so console() and log() may be called
// before their files exist.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Must come before the step below, where npos + 1 would wrap to 0 and repeat the line forever.
    // "a\r\nb\n" gives "a" and "b", with no empty line at the end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

CpuUse process_cpu(pid_t pid) {
  CpuUse total;
  std::error_code ec;
  // If the process has gone, ec absorbs the error and the totals stay 0. Threads that have ended
  // are no longer listed, so a later total can be smaller than an earlier one.
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    std::uint64_t ns = 0, waited = 0, runs = 0;
    if (in >> ns >> waited >> runs) {
      total.ns += ns;
      total.runs += runs;
    }
  }
  return total;
}

std::uint64_t peak_rss_kb(pid_t pid) {
  std::ifstream in(fs::path("/proc") / std::to_string(pid) / "status");
  for (std::string line; std::getline(in, line);) {
    // The label is six characters long; strtoull skips the blanks after it and stops at the unit.
    if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace vds
