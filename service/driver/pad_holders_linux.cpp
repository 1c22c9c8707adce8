#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <system_error>

#include "driver/hid_proc.hpp"
#include "driver/pad_holders.hpp"

namespace fs = std::filesystem;

namespace {

std::optional<int> pid_of(const std::string& name) {
  int pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A node the kernel removed (the pad unplugged, its link dropped) reads "/dev/hidrawN (deleted)" in
// the processes that still hold it: they held the pad, and most open it again when it comes back,
// so they are not said gone and named again at every replug.
bool holds(const fs::path& process, const std::string& node, const std::string& removed_node) {
  std::error_code error;
  for (fs::directory_iterator fd(process / "fd", error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(fd->path(), unreadable);
    if (!unreadable && (target.native() == node || target.native() == removed_node)) return true;
  }
  return false;
}

std::string comm_of(const fs::path& process) {
  std::ifstream file(process / "comm");
  std::string name;
  std::getline(file, name);
  return name.empty() ? "unnamed process" : name;
}

}  // namespace

std::vector<PadHolder> processes_holding(const fs::path& proc, const std::string& node, int self) {
  const std::string removed_node = node + " (deleted)";
  std::vector<PadHolder> found;
  std::error_code error;
  for (fs::directory_iterator entry(proc, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::optional<int> pid = pid_of(entry->path().filename().string());
    if (!pid || *pid == self) continue;
    if (holds(entry->path(), node, removed_node)) found.push_back({*pid, comm_of(entry->path())});
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<PadHolder> other_holders(const std::string& path) {
  return processes_holding("/proc", path, static_cast<int>(::getpid()));
}

bool held_exclusively(const std::string&) {
  return false;
}

std::string device_hiding_driver() {
  return {};
}
