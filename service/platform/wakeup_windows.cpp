// Windows: an event carries interrupts (set from the console control handler, which runs on a
// thread of its own), a change notification on the status file's folder carries file changes, and a
// high-resolution waitable timer gives deadlines finer than the default 15.6 ms tick.

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/wakeup.hpp"

namespace {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later); MinGW's headers lack the name.
constexpr DWORD kHighResolutionTimer = 0x00000002;
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_ATTRIBUTES;

std::atomic<HANDLE> g_interrupt_event{nullptr};

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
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
    g_interrupt_event.store(interrupt_event_);
    SetConsoleCtrlHandler(on_console_event, TRUE);
  }

  void request_interrupt() override { SetEvent(interrupt_event_); }

  bool interrupted() const override {
    return WaitForSingleObject(interrupt_event_, 0) == WAIT_OBJECT_0;
  }

  void watch(const std::filesystem::path& file) override {
    close_change();
    folder_ = file.parent_path();
    if (folder_.empty()) folder_ = ".";
    add_watch();
  }

  Wake wait_until(Clock::time_point deadline) override {
    for (;;) {
      if (interrupted()) return Wake::Interrupt;
      if (change_ == INVALID_HANDLE_VALUE && !folder_.empty()) add_watch();
      const auto now = Clock::now();
      if (now >= deadline) return Wake::Timeout;
      // Relative due time, in 100 ns units, negative.
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
      LARGE_INTEGER due{};
      due.QuadPart = -((left.count() + 99) / 100);
      SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);

      HANDLE handles[3] = {interrupt_event_, timer_, change_};
      const DWORD count = change_ == INVALID_HANDLE_VALUE ? 2 : 3;
      const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
      if (result == WAIT_OBJECT_0) return Wake::Interrupt;
      if (result == WAIT_OBJECT_0 + 2) {
        // The notification names no file: any change in the folder counts. A folder that went away
        // fails the re-arm; watch it again on a later wait.
        if (FindNextChangeNotification(change_) == FALSE) close_change();
        CancelWaitableTimer(timer_);
        return Wake::FileChanged;
      }
      if (result == WAIT_FAILED) throw std::runtime_error("waiting failed");
    }
  }

 private:
  void add_watch() {
    change_ = FindFirstChangeNotificationW(folder_.wstring().c_str(), FALSE, kNotifyFilter);
  }

  void close_change() {
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    change_ = INVALID_HANDLE_VALUE;
  }

  void release() {
    close_change();
    if (timer_ != nullptr) CloseHandle(timer_);
    if (interrupt_event_ != nullptr) CloseHandle(interrupt_event_);
    timer_ = nullptr;
    interrupt_event_ = nullptr;
  }

  HANDLE interrupt_event_ = nullptr;
  HANDLE timer_ = nullptr;
  HANDLE change_ = INVALID_HANDLE_VALUE;
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<Wakeup> make_wakeup() {
  return std::make_unique<WindowsWakeup>();
}
