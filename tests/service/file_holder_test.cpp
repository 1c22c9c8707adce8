// The game found by the file it holds open: the process that holds it, never Wine's server, which
// holds it too and outlives the game. Holders here are children of the test, run from copies of
// sleep named as the processes they stand in for.

#include "platform/file_holder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A process named `name` that holds `file` open as its descriptor 3 until the test ends it.
class Holder {
 public:
  Holder(const TempFolder& folder, const std::string& name, const std::filesystem::path& file) {
    const auto program = folder / name;
    std::filesystem::copy_file("/bin/sleep", program,
                               std::filesystem::copy_options::overwrite_existing);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 3, file.c_str(), O_RDONLY, 0);
    std::string path = program.string();
    char forever[] = "600";
    char* argv[] = {path.data(), forever, nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Holding once the program runs under its own name (before the exec it is a copy of the test).
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until &&
           read_file("/proc/" + std::to_string(pid_) + "/comm") != name.substr(0, 15) + "\n") {
      std::this_thread::sleep_for(1ms);
    }
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
};

TEST(FileHolder, FindsTheHolderThatIsNeitherWinesServerNorItself) {
  const struct {
    const char* what;
    std::vector<std::string> holders;  // process names; the game is "RDR2.exe"
    bool found;
  } cases[] = {
      {"the game alone", {"RDR2.exe"}, true},
      {"the game and Wine's server", {"wineserver", "RDR2.exe"}, true},
      {"Wine's server alone, before the game's first write", {"wineserver"}, false},
      {"Debian's 64-bit server alone", {"wineserver64"}, false},
      {"nobody", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    folder.write("padrelay.game", "game");
    // This process holds it as well: the relay never takes itself for the game.
    const int own = ::open((folder / "padrelay.game").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::unique_ptr<Holder>> holders;
    std::optional<std::uint32_t> game;
    for (const auto& name : c.holders) {
      holders.push_back(std::make_unique<Holder>(folder, name, folder / "padrelay.game"));
      ASSERT_GT(holders.back()->pid(), 0U);
      if (name == "RDR2.exe") game = holders.back()->pid();
    }
    // Another file of the same folder, held by a process of its own, is no match.
    folder.write("other", "x");
    const Holder other(folder, "other.exe", folder / "other");
    EXPECT_EQ(find_file_holder(folder / "padrelay.game"), c.found ? game : std::nullopt);
    ::close(own);
  }
}

TEST(FileHolder, AMissingFileHasNoHolder) {
  TempFolder folder;
  EXPECT_EQ(find_file_holder(folder / "padrelay.game"), std::nullopt);
}

}  // namespace
