// Linux: a pidfd, which becomes readable when the process ends and, unlike the process id, is never
// handed to another process meanwhile. Kernels before 5.3 have none: then the id is asked after.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/game_process.hpp"

namespace {

class LinuxGameProcess final : public GameProcess {
 public:
  explicit LinuxGameProcess(pid_t pid)
      : pid_(pid), fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    gone_ = fd_ < 0 && errno == ESRCH;
  }
  ~LinuxGameProcess() override {
    if (fd_ >= 0) ::close(fd_);
  }
  LinuxGameProcess(const LinuxGameProcess&) = delete;
  LinuxGameProcess& operator=(const LinuxGameProcess&) = delete;

  bool ended() override {
    if (gone_) return true;
    if (fd_ >= 0) {
      pollfd ready{fd_, POLLIN, 0};
      gone_ = ::poll(&ready, 1, 0) > 0;
    } else {
      gone_ = ::kill(pid_, 0) != 0 && errno == ESRCH;
    }
    return gone_;
  }

 private:
  pid_t pid_;
  int fd_;
  bool gone_ = false;
};

}  // namespace

std::unique_ptr<GameProcess> find_game_process(std::uint32_t pid) {
  return std::make_unique<LinuxGameProcess>(static_cast<pid_t>(pid));
}
