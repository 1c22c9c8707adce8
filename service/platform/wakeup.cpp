#include <utility>

#include "platform/wakeup.hpp"

namespace {

class SystemWakeup final : public Wakeup {
 public:
  explicit SystemWakeup(std::unique_ptr<WaitHandles> handles) : handles_(std::move(handles)) {}

  Clock& clock() override { return clock_; }
  void take_over_interrupts() override { handles_->take_over_interrupts(); }
  void request_interrupt() override { handles_->request_interrupt(); }
  bool interrupted() const override { return handles_->interrupted(); }
  void watch_status_file(const std::filesystem::path& file) override {
    handles_->watch_status_file(file);
  }
  void watch_settings_file(const std::filesystem::path& file) override {
    handles_->watch_settings_file(file);
  }
  void watch_game(std::uint32_t pid) override { handles_->watch_game(pid); }

  // An interrupt comes before everything, then the game's end, then a settings change left from the
  // last wait; a wait that finds its deadline passed ends at once. Of two changes in one wait the
  // status file's comes first, and the settings change waits for the next call.
  Wake wait_until(Clock::TimePoint deadline) override {
    for (;;) {
      if (handles_->interrupted()) return Wake::Interrupt;
      if (game_ended_) return Wake::GameEnded;
      if (settings_changed_) {
        settings_changed_ = false;
        return Wake::SettingsChanged;
      }
      handles_->rearm();
      const Clock::TimePoint now = clock_.now();
      if (now >= deadline) return Wake::Timeout;
      const WaitHandles::Fired fired = handles_->wait(deadline - now);
      if (fired.interrupt) return Wake::Interrupt;
      if (fired.game_ended) {
        game_ended_ = true;
        return Wake::GameEnded;
      }
      if (fired.settings_file) settings_changed_ = true;
      if (fired.status_file) return Wake::FileChanged;
    }
  }

 private:
  std::unique_ptr<WaitHandles> handles_;
  SteadyClock clock_;
  bool settings_changed_ = false;
  bool game_ended_ = false;
};

}  // namespace

std::unique_ptr<Wakeup> make_wakeup(std::unique_ptr<WaitHandles> handles) {
  return std::make_unique<SystemWakeup>(std::move(handles));
}
