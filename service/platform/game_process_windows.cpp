// Windows: a process handle, signalled when the process ends; it keeps the process id from going to
// another process while the relay holds it.

#include <windows.h>

#include "platform/game_process.hpp"

namespace {

class WindowsGameProcess final : public GameProcess {
 public:
  explicit WindowsGameProcess(DWORD pid) : handle_(OpenProcess(SYNCHRONIZE, FALSE, pid)) {}
  ~WindowsGameProcess() override {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  WindowsGameProcess(const WindowsGameProcess&) = delete;
  WindowsGameProcess& operator=(const WindowsGameProcess&) = delete;

  bool ended() override {
    return handle_ == nullptr || WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<GameProcess> find_game_process(std::uint32_t pid) {
  return std::make_unique<WindowsGameProcess>(pid);
}
