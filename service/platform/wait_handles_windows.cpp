// Windows: an event carries interrupts (set from the console control handler, which runs on a
// thread of its own), change notifications on the status file's folder and on the settings file's
// carry file changes, the game's process handle is signalled when it ends (and keeps its id from
// going to another process meanwhile), and a high-resolution waitable timer gives deadlines finer
// than the default 15.6 ms tick.

#include <windows.h>

#include <atomic>
#include <filesystem>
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

// A change notification on one folder, and one on its parent for the folder's coming back. The
// notification names no file: any change in the folder counts.
class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch() { close(); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  void watch(const std::filesystem::path& folder) {
    close();
    folder_ = folder;
    open();
  }

  const std::filesystem::path& folder() const { return folder_; }

  // A folder that could not be watched yet is tried again.
  void open() {
    if (folder_.empty()) return;
    if (change_ == INVALID_HANDLE_VALUE) {
      change_ = FindFirstChangeNotificationW(folder_.wstring().c_str(), FALSE, kNotifyFilter);
    }
    const std::filesystem::path parent = folder_.parent_path();
    if (parent_change_ == INVALID_HANDLE_VALUE && !parent.empty() && parent != folder_) {
      parent_change_ = FindFirstChangeNotificationW(parent.wstring().c_str(), FALSE,
                                                    FILE_NOTIFY_CHANGE_DIR_NAME);
    }
  }

  // Adds the open notifications to `handles`; `first` is the slot of the first one added.
  void add_to(HANDLE* handles, DWORD& count, DWORD& first) const {
    first = count;
    if (change_ != INVALID_HANDLE_VALUE) handles[count++] = change_;
    if (parent_change_ != INVALID_HANDLE_VALUE) handles[count++] = parent_change_;
  }

  // The notification in `slot` (counted from this watch's first) fired: arms it again. A folder
  // that went away fails the re-arm; it is watched again on a later wait. A change next to the
  // folder may be the folder itself made, renamed or deleted: the folder notification follows the
  // folder it was opened on, so it is opened again on the path.
  void fired(DWORD slot) {
    if (slot == 0 && change_ != INVALID_HANDLE_VALUE) {
      if (FindNextChangeNotification(change_) == FALSE) close_change();
      return;
    }
    if (FindNextChangeNotification(parent_change_) == FALSE) close_parent_change();
    close_change();
    open();
  }

  DWORD handle_count() const {
    DWORD count = 0;
    if (change_ != INVALID_HANDLE_VALUE) ++count;
    if (parent_change_ != INVALID_HANDLE_VALUE) ++count;
    return count;
  }

 private:
  void close_change() {
    if (change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change_);
    change_ = INVALID_HANDLE_VALUE;
  }

  void close_parent_change() {
    if (parent_change_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(parent_change_);
    parent_change_ = INVALID_HANDLE_VALUE;
  }

  void close() {
    close_change();
    close_parent_change();
  }

  std::filesystem::path folder_;
  HANDLE change_ = INVALID_HANDLE_VALUE;
  HANDLE parent_change_ = INVALID_HANDLE_VALUE;
};

std::filesystem::path folder_of(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  std::filesystem::path folder = (error ? file : absolute).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

class WindowsWaitHandles final : public WaitHandles {
 public:
  WindowsWaitHandles() {
    interrupt_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (interrupt_event_ == nullptr || timer_ == nullptr) {
      release();
      throw std::runtime_error("cannot create the wait objects (error " +
                               std::to_string(GetLastError()) + ")");
    }
  }

  ~WindowsWaitHandles() override {
    HANDLE mine = interrupt_event_;
    g_interrupt_event.compare_exchange_strong(mine, nullptr);
    release();
    if (game_ != nullptr) CloseHandle(game_);
  }

  WindowsWaitHandles(const WindowsWaitHandles&) = delete;
  WindowsWaitHandles& operator=(const WindowsWaitHandles&) = delete;

  void take_over_interrupts() override {
    install_interrupt_handlers();
    g_interrupt_event.store(interrupt_event_);
    // An interrupt before the store found no event: pass it on.
    if (g_interrupted.load()) SetEvent(interrupt_event_);
  }

  void request_interrupt() override { SetEvent(interrupt_event_); }

  bool interrupted() const override {
    return WaitForSingleObject(interrupt_event_, 0) == WAIT_OBJECT_0;
  }

  void watch_status_file(const std::filesystem::path& file) override {
    status_.watch(folder_of(file));
    share_folders();
  }

  void watch_settings_file(const std::filesystem::path& file) override {
    settings_folder_ = folder_of(file);
    share_folders();
  }

  void watch_game(std::uint32_t pid) override {
    if (game_ != nullptr) CloseHandle(game_);
    game_ = OpenProcess(SYNCHRONIZE, FALSE, pid);
    game_gone_ = game_ == nullptr;
  }

  void rearm() override {
    status_.open();
    settings_.open();
  }

  Fired wait(std::chrono::nanoseconds timeout) override {
    Fired fired;
    if (game_gone_) {
      fired.game_ended = true;
      return fired;
    }
    // Relative due time, in 100 ns units, negative.
    LARGE_INTEGER due{};
    due.QuadPart = -((timeout.count() + 99) / 100);
    SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);

    HANDLE handles[7] = {interrupt_event_, timer_};
    DWORD count = 2;
    const DWORD game_slot = game_ != nullptr ? count : MAXIMUM_WAIT_OBJECTS;
    if (game_ != nullptr) handles[count++] = game_;
    DWORD status_first = 0;
    DWORD settings_first = 0;
    status_.add_to(handles, count, status_first);
    settings_.add_to(handles, count, settings_first);
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    if (result == WAIT_FAILED) throw std::runtime_error("waiting failed");
    const DWORD slot = result - WAIT_OBJECT_0;
    if (slot == 0) {
      fired.interrupt = true;
    } else if (slot == game_slot) {
      game_gone_ = true;
      fired.game_ended = true;
    } else if (slot >= status_first && slot < status_first + status_.handle_count()) {
      status_.fired(slot - status_first);
      fired.status_file = true;
      // A folder both files share woke for either.
      fired.settings_file = settings_folder_ == status_.folder();
    } else if (slot >= settings_first && slot < settings_first + settings_.handle_count()) {
      settings_.fired(slot - settings_first);
      fired.settings_file = true;
    }
    if (slot != 1) CancelWaitableTimer(timer_);
    return fired;
  }

 private:
  // The settings file's folder gets a notification of its own only when the status file lies
  // elsewhere.
  void share_folders() {
    if (settings_folder_.empty()) return;
    settings_.watch(settings_folder_ == status_.folder() ? std::filesystem::path()
                                                         : settings_folder_);
  }

  void release() {
    if (timer_ != nullptr) CloseHandle(timer_);
    if (interrupt_event_ != nullptr) CloseHandle(interrupt_event_);
    timer_ = nullptr;
    interrupt_event_ = nullptr;
  }

  HANDLE interrupt_event_ = nullptr;
  HANDLE timer_ = nullptr;
  HANDLE game_ = nullptr;
  bool game_gone_ = false;
  FolderWatch status_;
  FolderWatch settings_;
  std::filesystem::path settings_folder_;
};

}  // namespace

std::unique_ptr<WaitHandles> make_wait_handles() {
  return std::make_unique<WindowsWaitHandles>();
}

void install_interrupt_handlers() {
  // Adding the same handler twice would call it twice.
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) SetConsoleCtrlHandler(on_console_event, TRUE);
}
