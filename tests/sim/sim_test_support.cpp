/*
 * Runs programs for the tests and judges what they leave behind. run_process builds on
 * start_process, which forks and hands over to exec_child; output goes to a file, so the parent
 * can poll for the end without draining a pipe. A started process has to be reaped once, by
 * stop_process or by the wait in run_process. check_trace replays the scenario's clock frame by
 * frame against the recorded trace and reads the file of each pass with parse_status_file.
 */
#include "sim_test_support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "contract/bridge_contract.hpp"

namespace simtest {
namespace {

// Runs in the forked child and does not return. It leaves with _exit, so buffered output and exit
// handlers copied from the parent are not run a second time. Code 126 means the folder could not
// be entered, 127 that the program could not be started.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::filesystem::path& folder,
                             const std::map<std::string, std::string>& environment, int output) {
  // Both streams share one open file and so one write position, which keeps them from overwriting
  // each other. The copies stay open across exec although the original is close-on-exec.
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  if (chdir(folder.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, and a relative program path is resolved in the new folder, as
  // chdir came first.
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

int start_process(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                  const std::map<std::string, std::string>& environment,
                  const std::filesystem::path& output_file) {
  const int output = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (output < 0) throw std::runtime_error("cannot write " + output_file.string());
  const pid_t pid = fork();
  if (pid == 0) exec_child(argv, folder, environment, output);
  close(output);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// The process must not have been reaped yet, or the number may belong to another one.
void stop_process(int pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const std::map<std::string, std::string>& environment,
                          std::chrono::seconds deadline) {
  const ScratchFolder scratch;
  const auto output_file = scratch.path() / "output";
  const int pid = start_process(argv, folder, environment, output_file);
  ProcessResult result;
  const auto give_up = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    int status = 0;
    // Asked before the deadline check, so a program that has just ended still counts as ended. A
    // signal gives 128 plus its number: 9 becomes 137.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      stop_process(pid);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.output = read_file(output_file);
  return result;
}

// A file that cannot be opened reads as an empty string, which lets a caller poll for one that
// does not exist yet.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  // The destructor would swallow a failed write, so the buffer is pushed out here, where the
  // failure can be reported.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

ScratchFolder::ScratchFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("simgame-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code form reports a file system error instead of throwing it out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string StatusLines::value(std::string_view key) const {
  for (const auto& [name, text] : lines) {
    if (name == key) return text;
  }
  return {};
}

StatusLines parse_status_file(std::string_view bytes, std::string_view line_end) {
  constexpr auto& kKeys = contract::kStatusKeys;
  StatusLines status;
  std::size_t line = 0;
  for (;;) {
    const auto end = bytes.find(line_end);
    const std::string_view text = bytes.substr(0, end);
    // A line end after the sixth line leaves an empty seventh piece, which is caught here.
    if (line == std::size(kKeys)) {
      status.error = "more than six lines";
      return status;
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || text.substr(0, equals) != kKeys[line]) {
      status.error = "line " + std::to_string(line + 1) + " is not " + std::string(kKeys[line]);
      return status;
    }
    const std::string_view value = text.substr(equals + 1);
    // When the line end is a bare "\n", a file written with "\r\n" leaves the "\r" in the value
    // and is caught here.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      status.error = "a stray line end in line " + std::to_string(line + 1);
      return status;
    }
    status.lines.emplace_back(kKeys[line], value);
    ++line;
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + line_end.size());
  }
  if (line != std::size(kKeys)) status.error = "only " + std::to_string(line) + " lines";
  return status;
}

std::vector<std::string> check_trace(const sim::Scenario& scenario, const sim::Trace& trace,
                                     std::string_view line_end,
                                     const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> faults;
  const auto fault = [&](std::int64_t frame, const std::string& text) {
    if (faults.size() < 20) faults.push_back("frame " + std::to_string(frame) + ": " + text);
  };
  // Frames are looked up by number below, so a wrong count ends the check.
  if (static_cast<std::int64_t>(trace.frames.size()) != scenario.total_frames()) {
    faults.push_back("the trace has " + std::to_string(trace.frames.size()) + " frames, not " +
                     std::to_string(scenario.total_frames()));
    return faults;
  }
  if (!trace.end) faults.push_back("the trace has no end line");
  // Multiplied before dividing to keep the precision: at 30 frames a second frame 14 is at 466666
  // µs and frame 15 at 500000, so a 500 ms wait from frame 0 is over at frame 15.
  const auto time_us = [&](std::int64_t frame) { return frame * 1'000'000 / scenario.frame_rate; };

  std::map<std::int64_t, bool> script_starts;  // frame of each registration
  for (const auto& [frame, outcome] : trace.registrations) {
    script_starts[frame] = true;
    if (outcome != "ok") fault(frame, "registration " + outcome);
  }
  std::int64_t frame = 0;
  std::int64_t resume_due_us = 0;
  bool first_wait_of_script = true;
  for (const sim::ScenarioStep& step : scenario.steps) {
    std::map<std::string, std::string> expected(step.expect.begin(), step.expect.end());
    for (const auto& [key, value] : overrides) expected[key] = value;
    std::int64_t passes = 0;
    // frame moves in the loop header, so a continue still keeps it in step with the trace.
    for (std::int64_t i = 0; i < step.frames; ++i, ++frame) {
      const sim::TraceFrame& record = trace.frames[static_cast<std::size_t>(frame)];
      if (script_starts.contains(frame)) {
        resume_due_us = time_us(frame);
        first_wait_of_script = true;
      }
      const bool due = time_us(frame) >= resume_due_us;
      // A script that is due makes exactly one wait in the frame, a sleeping one none. A mismatch
      // ends the frame's check, as front() below needs a wait.
      if (record.waits.size() != (due ? 1U : 0U)) {
        fault(frame, std::to_string(record.waits.size()) + " waits where " + (due ? "1" : "0") +
                         " belongs");
        continue;
      }
      if (!due) {
        if (frame > 0 && record.file != trace.frames[static_cast<std::size_t>(frame - 1)].file) {
          fault(frame, "the status file changed while the script waited");
        }
        continue;
      }
      const std::uint32_t wait = record.waits.front();
      if (wait != (first_wait_of_script ? 500U : 0U)) {
        fault(frame, "wait " + std::to_string(wait));
      }
      // The recorded wait is used, not the expected one, so a single wrong wait does not throw off
      // the frames after it.
      resume_due_us = time_us(frame) + std::int64_t{wait} * 1000;
      // The frame of the 500 ms wait comes before the script's first pass, so its file is not
      // judged. The flag is cleared in the same expression.
      if (std::exchange(first_wait_of_script, false)) continue;

      ++passes;
      if (!record.file) {
        fault(frame, "no status file after a pass");
        continue;
      }
      const StatusLines status = parse_status_file(*record.file, line_end);
      if (!status.error.empty()) {
        fault(frame, status.error + " in " + sim::quote_bytes(*record.file));
        continue;
      }
      for (const auto& [key, value] : expected) {
        if (status.value(key) != value) {
          fault(frame, "line " + std::to_string(step.line) + " expects " + key + "=" + value +
                           ", the file has " + key + "=" + status.value(key));
        }
      }
    }
    // Without a pass the expectations were not compared with anything, and the step would seem to
    // hold.
    if (step.frames > 0 && !expected.empty() && passes == 0) {
      faults.push_back("the step of line " + std::to_string(step.line) + " saw no pass");
    }
  }
  return faults;
}

}  // namespace simtest
