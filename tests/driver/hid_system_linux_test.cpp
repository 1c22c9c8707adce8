#include "driver/hid_system_linux.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A proc tree of its own, in a fresh temporary folder: PID/comm, and PID/fd/N links whose targets
// need not exist (read_symlink reads the link, as on /proc).
class FakeProc {
 public:
  // Canonical, as the kernel writes the links of a process's open files.
  FakeProc() {
    std::string pattern = (fs::temp_directory_path() / "hid-proc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(pattern);
  }
  ~FakeProc() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FakeProc(const FakeProc&) = delete;
  FakeProc& operator=(const FakeProc&) = delete;

  void process(const std::string& pid, const std::string& comm,
               const std::vector<std::string>& open_files) {
    const fs::path dir = root_ / pid;
    fs::create_directories(dir / "fd");
    if (!comm.empty()) std::ofstream(dir / "comm") << comm << '\n';
    for (std::size_t fd = 0; fd < open_files.size(); ++fd) {
      fs::create_symlink(open_files[fd], dir / "fd" / std::to_string(fd));
    }
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

TEST(ProcessesHolding, FindsTheProcessesWithTheNodeOpen) {
  FakeProc proc;
  proc.process("1234", "steam", {"/dev/null", "socket:[991]", "/dev/hidraw3"});
  proc.process("77", "ds-remap", {"/dev/hidraw3", "/dev/hidraw3"});
  proc.process("500", "padrelay", {"/dev/hidraw3"});             // the looker itself
  proc.process("600", "obs", {"/dev/hidraw30", "/dev/hidraw"});  // other nodes
  proc.process("601", "stale", {"/dev/hidraw3 (deleted)"});      // held until the pad went
  proc.process("602", "", {"/dev/hidraw3"});                     // comm gone meanwhile
  proc.process("self", "padrelay", {"/dev/hidraw3"});            // not a process folder
  proc.process("12ab", "x", {"/dev/hidraw3"});
  fs::create_directories(proc.root() / "603");  // no fd folder to read

  EXPECT_EQ(processes_holding(proc.root(), "/dev/hidraw3", 500),
            (std::vector<PadHolder>{
                {77, "ds-remap"}, {601, "stale"}, {602, "unnamed process"}, {1234, "steam"}}));
  EXPECT_EQ(processes_holding(proc.root(), "/dev/hidraw30", 500),
            (std::vector<PadHolder>{{600, "obs"}}));
  EXPECT_TRUE(processes_holding(proc.root(), "/dev/hidraw4", 500).empty());
  EXPECT_TRUE(processes_holding(proc.root() / "missing", "/dev/hidraw3", 500).empty());
}

// The real /proc: this test process holding a file of its own is found, unless it is the looker.
TEST(ProcessesHolding, ReadsTheSystemsProc) {
  FakeProc folder;
  const fs::path held = folder.root() / "node";
  std::FILE* file = std::fopen(held.c_str(), "w");
  ASSERT_NE(file, nullptr);
  const int self = static_cast<int>(::getpid());
  const auto found = processes_holding("/proc", held.string(), 0);
  const auto looked_by_self = processes_holding("/proc", held.string(), self);
  std::fclose(file);

  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].pid, self);
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(found[0].name, name);
  EXPECT_TRUE(looked_by_self.empty());
}

}  // namespace
