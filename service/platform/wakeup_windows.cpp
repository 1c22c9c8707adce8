// Windows: an event carries interrupts (set from the console control handler, which runs on a
// thread of its own), a change notification on the status file's folder carries file changes, and a
// high-resolution waitable timer gives deadlines finer than the default 15.6 ms tick.

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/wakeup.hpp"

namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later); MinGW's headers lack the name.
constexpr DWORD kHighResolutionTimer = 0x00000002;
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_ATTRIBUTES;

// The event the console handler sets; null while no Wakeup has taken the interrupts over.
std::atomic<HANDLE> g_interrupt_event{nullptr};
// Set by the handler before it looks for the event, so that a Wakeup made later still sees it.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      g_interrupted.store(true);
      const HANDLE event = g_interrupt_event.load();
      if (event != nullptr) SetEvent(event);
      // For a closing console Windows ends the process once this returns: hold the handler while
      // the main thread closes the controller and the log; its return from main ends the process.
      if (type == CTRL_CLOSE_EVENT) Sleep(INFINITE);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class WindowsWakeup final : public Wakeup {
 public:
  WindowsWakeup() {
    interrupt_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (interrupt_event_ == nullptr || timer_ == nullptr) {
      release();
      throw std::runtime_error("cannot create the wait objects (error " +
                               std::to_string(GetLastError()) + ")");
    }
  }

  ~WindowsWakeup() override {
    HANDLE mine = interrupt_event_;
    g_interrupt_event.compare_exchange_strong(mine, nullptr);
    release();
  }

  WindowsWakeup(const WindowsWakeup&) = delete;
  WindowsWakeup& operator=(const WindowsWakeup&) = delete;

  void install_interrupt_handler() override {
    install_interrupt_handlers();
    g_interrupt_event.store(interrupt_event_);
    // An interrupt before the store found no event: pass it on.
    if (g_interrupted.load()) SetEvent(interrupt_event_);
  }

  void request_interrupt() override { SetEvent(interrupt_event_); }

  bool interrupted() const override {
    return WaitForSingleObject(interrupt_event_, 0) == WAIT_OBJECT_0;
  }

  void watch(const std::filesystem::path& file) override {
    close_change();
    close_parent_change();
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    folder_ = (error ? file : absolute).parent_path();
    if (folder_.empty()) folder_ = ".";
    add_watch();
  }

  Wake wait_until(Clock::time_point deadline) override {
    for (;;) {
      if (interrupted()) return Wake::Interrupt;
      if ((change_ == INVALID_HANDLE_VALUE || parent_change_ == INVALID_HANDLE_VALUE) &&
          !folder_.empty()) {
        add_watch();
      }
      const auto now = Clock::now();
      if (now >= deadline) return Wake::Timeout;
      // Relative due time, in 100 ns units, negative.
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
      LARGE_INTEGER due{};
      due.QuadPart = -((left.count() + 99) / 100);
      SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);

      HANDLE handles[4] = {interrupt_event_, timer_};
      DWORD count = 2;
      const DWORD folder_slot = change_ == INVALID_HANDLE_VALUE ? MAXDWORD : count;
      if (change_ != INVALID_HANDLE_VALUE) handles[count++] = change_;
      const DWORD parent_slot = parent_change_ == INVALID_HANDLE_VALUE ? MAXDWORD : count;
      if (parent_change_ != INVALID_HANDLE_VALUE) handles[count++] = parent_change_;
      const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
      if (result == WAIT_OBJECT_0) return Wake::Interrupt;
      if (result == WAIT_OBJECT_0 + folder_slot) {
        // The notification names no file: any change in the folder counts. A folder that went away
        // fails the re-arm; watch it again on a later wait.
        if (FindNextChangeNotification(change_) == FALSE) close_change();
        CancelWaitableTimer(timer_);
        return Wake::FileChanged;
      }
      if (result == WAIT_OBJECT_0 + parent_slot) {
        // A folder next to the status folder was made, renamed or deleted, perhaps the status
        // folder itself: the folder notification follows the folder it was opened on, so open it
        // again on the path.
        if (FindNextChangeNotification(parent_change_) == FALSE) close_parent_change();
        close_change();
        add_watch();
        CancelWaitableTimer(timer_);
        return Wake::FileChanged;
      }
      if (result == WAIT_FAILED) throw std::runtime_error("waiting failed");
    }
  }

 private:
  void add_watch() {
    if (change_ == INVALID_HANDLE_VALUE) {
      change_ = FindFirstChangeNotificationW(folder_.wstring().c_str(), FALSE, kNotifyFilter);
    }
    const std::filesystem::path parent = folder_.parent_path();
    if (parent_change_ == INVALID_HANDLE_VALUE && !parent.empty() && parent != folder_) {
      parent_change_ = FindFirstChangeNotificationW(parent.wstring().c_str(), FALSE,
                                                    FILE_NOTIFY_CHANGE_DIR_NAME);
    }
  }

  void close_change() {
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    change_ = INVALID_HANDLE_VALUE;
  }

  void close_parent_change() {
    if (parent_change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(parent_change_);
    parent_change_ = INVALID_HANDLE_VALUE;
  }

  void release() {
    close_change();
    close_parent_change();
    if (timer_ != nullptr) CloseHandle(timer_);
    if (interrupt_event_ != nullptr) CloseHandle(interrupt_event_);
    timer_ = nullptr;
    interrupt_event_ = nullptr;
  }

  HANDLE interrupt_event_ = nullptr;
  HANDLE timer_ = nullptr;
  HANDLE change_ = INVALID_HANDLE_VALUE;
  HANDLE parent_change_ = INVALID_HANDLE_VALUE;
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<Wakeup> make_wakeup() {
  return std::make_unique<WindowsWakeup>();
}

void install_interrupt_handlers() {
  // Adding the same handler twice would call it twice.
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(on_console_event, TRUE);
}
