// Linux: an eventfd carries interrupts (written from the signal handler, which may only do
// async-signal-safe work), inotify on the status file's folder and on the settings file's carries
// file changes, a pidfd of the game's process becomes readable when it ends, and ppoll waits for
// all four. A pidfd, unlike the process id, is never handed to another process meanwhile.

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/wakeup.hpp"

namespace {

// The eventfd the signal handler writes to; -1 while no Wakeup has taken the interrupts over.
std::atomic<int> g_signal_fd{-1};
// Set by the handler before it writes, so that a wait can test for an interrupt without a system
// call, and a Wakeup made after the signal still sees it.
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "used from a signal handler");

void on_signal(int /*signal*/) {
  g_signalled.store(true);
  const int fd = g_signal_fd.load();
  if (fd < 0) return;
  const int saved_errno = errno;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
  errno = saved_errno;
}

constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM |
                                     IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// On the folder's parent: the folder made, moved in or out, deleted, and the parent itself going.
constexpr std::uint32_t kParentMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The settings file only once a writer has finished with it, or a whole file was moved over it: a
// half-written Settings.ini must not be taken for the player's new settings.
constexpr std::uint32_t kSettingsMask =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

// One file name in one folder, on an inotify instance of its own: two watched files may share a
// folder, and one instance has one watch per folder, whose mask the last caller would set.
class FileWatch {
 public:
  explicit FileWatch(std::uint32_t mask) : mask_(mask) {
    fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  }
  ~FileWatch() { ::close(fd_); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  int fd() const { return fd_; }

  void watch(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    folder_ = (error ? file : absolute).parent_path();
    if (folder_.empty()) folder_ = ".";
    name_ = file.filename().string();
    parent_ = folder_.parent_path();
    folder_name_ = folder_.filename().string();
    forget(parent_watch_);
    arm();
  }

  // A folder that could not be watched yet is tried again.
  void rearm_if_lost() {
    if (watch_ < 0 && !name_.empty()) arm();
  }

  // Reads every queued event; true when one concerns the watched name or the folder itself.
  bool drain() {
    bool relevant = false;
    bool rearm = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t length = ::read(fd_, buffer, sizeof buffer);
      if (length <= 0) break;
      // The kernel hands over as many whole events as fit: room left for the largest one means
      // the queue was empty, so no further read is needed to find that out.
      const bool drained = sizeof buffer - static_cast<std::size_t>(length) >= kLargestEvent;
      for (ssize_t offset = 0; offset < length;) {
        inotify_event event{};
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* name = buffer + offset + static_cast<ssize_t>(sizeof event);
        const bool ours = event.wd == watch_ || event.wd == parent_watch_;
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          // Events were lost: the file may have changed, and the folder may have moved.
          relevant = true;
          rearm = true;
        } else if (ours && (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
          // The folder (or its parent) was renamed, deleted or unmounted.
          relevant = true;
          rearm = true;
        } else if (event.wd == parent_watch_ && event.len > 0 && folder_name_ == name) {
          // The folder was made again, moved back, or moved away.
          relevant = true;
          rearm = true;
        } else if (event.wd == watch_ && event.len > 0 && name_ == name) {
          relevant = true;
        }
        offset += static_cast<ssize_t>(sizeof event + event.len);
      }
      if (drained) break;
    }
    if (rearm) {
      forget(parent_watch_);
      arm();
    }
    return relevant;
  }

 private:
  void forget(int& watch) {
    if (watch >= 0) ::inotify_rm_watch(fd_, watch);
    watch = -1;
  }

  // Watches the folder, and its parent for the folder's coming back. The folder watch follows the
  // folder's inode: once the folder is renamed or deleted it must be placed again on the path.
  void arm() {
    forget(watch_);
    if (parent_watch_ < 0 && !folder_name_.empty() && parent_ != folder_) {
      parent_watch_ = ::inotify_add_watch(fd_, parent_.c_str(), kParentMask);
    }
    watch_ = ::inotify_add_watch(fd_, folder_.c_str(), mask_ | IN_ONLYDIR);
  }

  std::uint32_t mask_;
  int fd_ = -1;
  int watch_ = -1;
  int parent_watch_ = -1;
  std::filesystem::path folder_;
  std::filesystem::path parent_;
  std::string name_;
  std::string folder_name_;
};

class LinuxWaitHandles final : public WaitHandles {
 public:
  LinuxWaitHandles() {
    interrupt_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (interrupt_fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }

  ~LinuxWaitHandles() override {
    int mine = interrupt_fd_;
    g_signal_fd.compare_exchange_strong(mine, -1);
    ::close(interrupt_fd_);
    if (game_fd_ >= 0) ::close(game_fd_);
  }

  LinuxWaitHandles(const LinuxWaitHandles&) = delete;
  LinuxWaitHandles& operator=(const LinuxWaitHandles&) = delete;

  void take_over_interrupts() override {
    install_interrupt_handlers();
    g_signal_fd.store(interrupt_fd_);
    // A signal before the store found no descriptor: pass it on.
    if (g_signalled.load()) request_interrupt();
  }

  void request_interrupt() override {
    interrupted_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(interrupt_fd_, &one, sizeof one);
  }

  bool interrupted() const override {
    return interrupted_.load() || (g_signal_fd.load() == interrupt_fd_ && g_signalled.load());
  }

  void watch_status_file(const std::filesystem::path& file) override { status_.watch(file); }
  void watch_settings_file(const std::filesystem::path& file) override { settings_.watch(file); }

  void watch_game(std::uint32_t pid) override {
    if (game_fd_ >= 0) ::close(game_fd_);
    game_pid_ = static_cast<pid_t>(pid);
    game_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, game_pid_, 0));
    game_gone_ = game_fd_ < 0 && errno == ESRCH;
  }

  void rearm() override {
    status_.rearm_if_lost();
    settings_.rearm_if_lost();
  }

  Fired wait(std::chrono::nanoseconds timeout) override {
    if (game_gone()) {
      Fired fired;
      fired.game_ended = true;
      return fired;
    }
    // Kernels before 5.3 have no pidfd: the game is asked after at least once a second.
    if (game_pid_ > 0 && game_fd_ < 0)
      timeout = std::min<std::chrono::nanoseconds>(timeout, kGameLook);
    timespec left{};
    left.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
    left.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    // A negative descriptor (no game watched) is left out by ppoll.
    pollfd fds[4] = {{interrupt_fd_, POLLIN, 0},
                     {status_.fd(), POLLIN, 0},
                     {settings_.fd(), POLLIN, 0},
                     {game_fd_, POLLIN, 0}};
    const int ready = ::ppoll(fds, 4, &left, nullptr);
    if (ready < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "ppoll");
    }
    Fired fired;
    if (ready <= 0) {
      fired.game_ended = game_fd_ < 0 && game_gone();
      return fired;
    }
    fired.game_ended = (fds[3].revents & POLLIN) != 0;
    if ((fds[0].revents & POLLIN) != 0) {
      interrupted_.store(true);
      fired.interrupt = true;
    }
    fired.settings_file = (fds[2].revents & POLLIN) != 0 && settings_.drain();
    fired.status_file = (fds[1].revents & POLLIN) != 0 && status_.drain();
    return fired;
  }

 private:
  int interrupt_fd_ = -1;
  FileWatch status_{kWatchMask};
  FileWatch settings_{kSettingsMask};
  std::atomic<bool> interrupted_{false};

  static constexpr std::chrono::seconds kGameLook{1};

  // Without a pidfd: true once no process has the game's id.
  bool game_gone() {
    if (!game_gone_ && game_pid_ > 0 && game_fd_ < 0) {
      game_gone_ = ::kill(game_pid_, 0) != 0 && errno == ESRCH;
    }
    return game_gone_;
  }

  pid_t game_pid_ = 0;
  int game_fd_ = -1;
  bool game_gone_ = false;
};

}  // namespace

std::unique_ptr<WaitHandles> make_wait_handles() {
  return std::make_unique<LinuxWaitHandles>();
}

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  struct sigaction previous {};
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, &previous);
  if (previous.sa_handler == SIG_IGN) ::sigaction(SIGHUP, &previous, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  // A parent's blocked mask is inherited; a blocked interrupt would wait forever.
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigaddset(&interrupts, SIGHUP);
  ::sigprocmask(SIG_UNBLOCK, &interrupts, nullptr);
}
