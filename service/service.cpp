#include "service.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>

#include "log.hpp"
#include "platform/console.hpp"
#include "platform/wakeup.hpp"
#include "relay.hpp"
#include "relay_state.hpp"
#include "settings.hpp"
#include "settings_watch.hpp"
#include "status_line.hpp"

namespace {

using Clock = Wakeup::Clock;
using std::chrono::milliseconds;

// Waits until `deadline`, whatever file changes come meanwhile; false when interrupted.
bool sleep_until(Wakeup& wakeup, Clock::time_point deadline) {
  for (;;) {
    switch (wakeup.wait_until(deadline)) {
      case Wake::Interrupt:
        return false;
      case Wake::Timeout:
        return true;
      case Wake::FileChanged:
      case Wake::SettingsChanged:
        break;
    }
  }
}

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

int close_service(Log& log, Controller* controller, RelayStateFile& state) {
  log.log("Closing");
  state.remove();
  if (controller != nullptr) {
    try {
      controller->close();
    } catch (const std::exception& failure) {
      log.log(std::string("failed to close controller: ") + failure.what());
    }
  }
  log.close();
  return 0;
}

std::unique_ptr<Controller> open_with_retries(Log& log, Wakeup& wakeup,
                                              const OpenController& open_controller,
                                              const ServiceTiming& timing, RelayStateFile& state) {
  while (!wakeup.interrupted()) {
    try {
      auto controller = open_controller();
      log.log("DualSense initialized");
      return controller;
    } catch (const std::exception& failure) {
      log.log(std::string("failed to initialize controller: ") + failure.what());
      log.log("retrying in 5 seconds");
    }
    // The wait goes in safety-pass steps, so that the state file stays fresh meanwhile.
    const Clock::time_point retry_at = Clock::now() + timing.open_retry;
    for (Clock::time_point now = Clock::now(); now < retry_at; now = Clock::now()) {
      state.update(RelayState{RelayLink::None, {}}, now);
      if (!sleep_until(wakeup, std::min(retry_at, now + timing.safety_pass))) return nullptr;
    }
  }
  return nullptr;
}

// Whole milliseconds on the steady clock: the pass counter.
std::int64_t pass_number(Clock::time_point time) {
  return std::chrono::duration_cast<milliseconds>(time.time_since_epoch()).count();
}

Clock::time_point start_of_pass(std::int64_t pass) {
  return Clock::time_point(milliseconds(pass));
}

// How long the safety pass may wait for the driver's next errand to share its wake.
constexpr milliseconds kShareWake{50};

// Columns left free at the right of the status line.
constexpr std::size_t kEdge = 3;

// Keeps the console's status line up to date; does nothing when the console shows none.
class StatusLine {
 public:
  StatusLine(Log& log, const RecordingController& pad) : log_(log), pad_(pad) {}

  void game_fed(Clock::time_point now) { fed_at_ = now; }

  void update(const Relay& relay, Clock::time_point now) {
    if (!log_.shows_status()) return;
    if (auto look = relay.light_bar_look()) light_bar_ = look;
    const StatusView view{fed_at_ && now < *fed_at_ + kGameSilence, pad_.connection(), pad_.left(),
                          pad_.right(), light_bar_};
    std::string text = format_status(view);
    if (!throttle_.draw_now(text, now)) return;
    // A line that wraps could no longer be redrawn in place: it is cut short of the window's
    // edge, with room for the "^C" a terminal echoes when the player stops padrelay.
    if (const std::size_t columns = console_columns();
        columns > kEdge && text.size() > columns - kEdge) {
      text.resize(columns - kEdge);
    }
    log_.show_status(text);
  }

  // The line's own wakes: a redraw held back by the throttle, and the moment the game counts as
  // silent.
  std::optional<Clock::time_point> due_at(Clock::time_point now) const {
    if (!log_.shows_status()) return std::nullopt;
    std::optional<Clock::time_point> due = throttle_.pending_at();
    if (fed_at_ && now < *fed_at_ + kGameSilence) {
      due = std::min(due.value_or(Clock::time_point::max()), *fed_at_ + kGameSilence);
    }
    return due;
  }

  void clear() { log_.show_status(""); }

 private:
  Log& log_;
  const RecordingController& pad_;
  StatusThrottle throttle_;
  std::optional<Clock::time_point> fed_at_;
  std::optional<LightBarLook> light_bar_;
};

// The relay's one loop; returns when interrupted. Each wake runs what is due: a read of the file
// when it changed, the safety pass or a waiting empty read is due; a relay pass when that read
// found something new, the settings changed or the pulse shows another colour; then the driver's
// own work and the relay's state file. It then sleeps until the earliest of those comes round
// again. `reload_settings` looks at the settings file after a wake for it; true when it put new
// settings in force.
void poll(Relay& relay, Controller& controller, StatusLine& status, RelayStateFile& state,
          Wakeup& wakeup, const ServiceTiming& timing,
          const std::function<bool()>& reload_settings) {
  std::int64_t last_pass = pass_number(Clock::now()) - 1;
  Clock::time_point last_read;
  std::optional<Clock::time_point> color_change_at;
  bool file_changed = true;
  bool first = true;
  bool reloaded = false;
  while (!wakeup.interrupted()) {
    const Clock::time_point now = Clock::now();
    if (file_changed && !first) status.game_fed(now);
    const auto reread = relay.reread_at();
    // The file is read when it changed, and by the safety pass in case a notification was missed;
    // a pulse wake goes by the last read. The plug-in rewrites the same text often: a read that
    // finds it again leaves the pad as it is.
    bool news = false;
    if (file_changed || reloaded || now - last_read >= timing.safety_pass ||
        (reread && now >= *reread)) {
      news = relay.refresh();
      last_read = now;
    }
    if (first || news || reloaded || (color_change_at && now >= *color_change_at)) {
      first = false;
      reloaded = false;
      const std::int64_t this_pass = pass_number(now);
      relay.pass(this_pass - last_pass, false);
      last_pass = this_pass;
      color_change_at.reset();
      if (const auto passes = relay.passes_until_color_change(timing.safety_pass.count())) {
        color_change_at = start_of_pass(this_pass + *passes);
      }
    }
    if (const auto due = controller.due_at(); due && now >= *due) controller.run_due();
    status.update(relay, now);
    state.update(RelayState{relay_link(controller.connection()), controller.other_holders()}, now);

    auto deadline = last_read + timing.safety_pass;
    // The safety pass waits for the driver's liveness check when that comes a little later, so
    // that the two once-a-second errands share one wake instead of drifting side by side.
    if (const auto due = controller.due_at();
        due && *due > deadline && *due - deadline < kShareWake) {
      deadline = *due;
    }
    if (const auto settled = relay.reread_at()) deadline = std::min(deadline, *settled);
    // A colour that changes before the pad takes its next report waits for that slot, where the
    // pass computes the colour of that moment: one wake per report.
    if (color_change_at) {
      deadline = std::min(deadline, std::max(*color_change_at, controller.report_slot()));
    }
    if (const auto due = controller.due_at()) deadline = std::min(deadline, *due);
    if (const auto due = status.due_at(now)) deadline = std::min(deadline, *due);
    const Wake wake = wakeup.wait_until(deadline);
    if (wake == Wake::Interrupt) return;
    file_changed = wake == Wake::FileChanged;
    reloaded = wake == Wake::SettingsChanged && reload_settings();
  }
}

}  // namespace

int run_service(Log& log, Wakeup& wakeup, const OpenController& open_controller,
                const std::filesystem::path& settings_path, const ServiceTiming& timing) {
  log.log("Initializaing");
  // The state goes beside the status file from the start, so that the game can tell a relay that
  // finds no pad from none at all: the settings are looked at quietly here, and read for good once
  // the pad is open.
  RelayStateFile state(log, std::filesystem::path(absolute_input_file_path(input_file_path(
                                                      peek_settings_file(settings_path))))
                                .parent_path());
  const std::unique_ptr<Controller> controller =
      open_with_retries(log, wakeup, open_controller, timing, state);
  // An interrupt during a slow open is honoured before anything else happens.
  if (!controller || wakeup.interrupted()) return close_service(log, controller.get(), state);

  SettingsWatch settings(log, settings_path);
  wakeup.watch_settings(settings_path);
  RelaySettings in_force = settings.load();
  std::string file = absolute_input_file_path(in_force.input_file_path);
  wakeup.watch(file);
  // A reloaded file's strengths count from the next pass; a new InputFilePath moves the watch.
  // True when the settings in force changed.
  Relay* relay = nullptr;
  const auto reload_settings = [&]() -> bool {
    auto fresh = settings.reload();
    if (!fresh) return false;
    if (fresh->input_file_path != in_force.input_file_path) {
      file = absolute_input_file_path(fresh->input_file_path);
      wakeup.watch(file);
      state.move_to(std::filesystem::path(file).parent_path());
      if (!is_regular_file(file)) {
        log.log("expected path: " + fresh->input_file_path);
      } else if (relay != nullptr) {
        log.log("input file found at: " + fresh->input_file_path);
      }
      if (relay != nullptr) relay->read_from(status_file_reader(file));
    }
    if (relay != nullptr) relay->set_strengths(fresh->strengths);
    in_force = std::move(*fresh);
    return true;
  };
  if (!is_regular_file(file)) {
    log.log("waiting for input file to appear...");
    log.log("expected path: " + in_force.input_file_path);
    // The driver runs meanwhile: it puts the pad in its idle state and notices a loss.
    while (!is_regular_file(file)) {
      auto deadline = Clock::now() + timing.safety_pass;
      if (const auto due = controller->due_at()) deadline = std::min(deadline, *due);
      state.update(RelayState{relay_link(controller->connection()), controller->other_holders()},
                   Clock::now());
      const Wake wake = wakeup.wait_until(deadline);
      if (wake == Wake::Interrupt) return close_service(log, controller.get(), state);
      if (wake == Wake::SettingsChanged) reload_settings();
      if (const auto due = controller->due_at(); due && Clock::now() >= *due) {
        controller->run_due();
      }
    }
  }
  log.log("input file found at: " + in_force.input_file_path);

  // Only a console that shows the status line needs to know what the relay set.
  RecordingController recorder(*controller);
  Controller& pad = log.shows_status() ? static_cast<Controller&>(recorder) : *controller;
  Relay running(log, pad, status_file_reader(file), &Relay::Clock::now, in_force.strengths);
  relay = &running;
  StatusLine status(log, recorder);
  poll(running, pad, status, state, wakeup, timing, reload_settings);
  status.clear();
  return close_service(log, controller.get(), state);
}
