#pragma once
// What the end-to-end tests of the simulated game share: running a program with a deadline, a
// scratch game folder, and checking a frame trace against a scenario's expectations.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_trace.hpp"
#include "scenario.hpp"

namespace simtest {

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not end by itself before the deadline
  std::string output;  // standard output and error, interleaved
};

// Runs `argv` in `folder` with `environment` added, killing it (and only it) at the deadline.
ProcessResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                          const std::map<std::string, std::string>& environment = {},
                          std::chrono::seconds deadline = std::chrono::seconds(120));

// Starts `argv` with its output going to `output_file`; gives its process id.
int start_process(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                  const std::map<std::string, std::string>& environment,
                  const std::filesystem::path& output_file);
// Kills a process that start_process gave and reaps it.
void stop_process(int pid);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A fresh folder under the system's temporary folder, removed again with the object.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The six lines of a status file as (key, value), or an error text when the bytes break its form:
// exactly six lines joined by `line_end`, the keys in their order, no line end after the last line.
struct StatusLines {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string error;
  std::string value(std::string_view key) const;
};
StatusLines parse_status_file(std::string_view bytes, std::string_view line_end);

// Checks every frame of `trace` against `scenario`: the script's waits (500 first, then 0 after
// each pass), the status file of every pass frame against the step's expectations (with `overrides`
// replacing or adding expected values), and that a frame without a pass leaves the file as it was.
// Gives one text per fault; none when all holds.
std::vector<std::string> check_trace(const sim::Scenario& scenario, const sim::Trace& trace,
                                     std::string_view line_end,
                                     const std::map<std::string, std::string>& overrides = {});

}  // namespace simtest
