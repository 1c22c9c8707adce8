#include "loop/service.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "console/log.hpp"
#include "console/status_line.hpp"
#include "loop/game_silence.hpp"
#include "loop/relay.hpp"
#include "loop/relay_state.hpp"
#include "platform/files.hpp"
#include "platform/wakeup.hpp"
#include "settings/settings.hpp"
#include "settings/settings_watch.hpp"

namespace {

using TimePoint = Clock::TimePoint;

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// "retrying in 5 seconds", "retrying in 1 second", "retrying in 0.25 seconds".
std::string retry_text(std::chrono::milliseconds retry) {
  const auto count = retry.count();
  std::string seconds = std::to_string(count / 1000);
  if (count % 1000 != 0) {
    std::string fraction = std::to_string(1000 + count % 1000).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    seconds += "." + fraction;
  }
  return "retrying in " + seconds + (count == 1000 ? " second" : " seconds");
}

// The service's one loop. Each wake runs the stage the service is in, which says when it next has
// work; the loop then waits for that, a file change or an interrupt. The stages: opening the pad
// (retrying), waiting for the status file to appear (the driver already runs), and relaying.
class Service {
 public:
  Service(Log& log, Wakeup& wakeup, const OpenController& open_controller,
          std::filesystem::path settings_path, const ServiceTiming& timing)
      : log_(log),
        wakeup_(wakeup),
        clock_(wakeup.clock()),
        open_controller_(open_controller),
        settings_path_(std::move(settings_path)),
        timing_(timing),
        // The state goes beside the status file from the start, so that the game can tell a relay
        // that finds no pad from none at all: the settings are looked at quietly here, and read for
        // good once the pad is open.
        first_file_(read_settings_file(settings_path_).settings.status_file),
        state_(log, std::filesystem::path(first_file_).parent_path()),
        open_at_(clock_.now()) {
    if (timing_.game_silence) silence_.emplace(open_at_, *timing_.game_silence);
  }

  int run() {
    Wake wake = Wake::Timeout;
    while (!wakeup_.interrupted()) {
      const TimePoint now = clock_.now();
      if (game_silent(now)) break;
      std::optional<TimePoint> deadline;
      switch (stage_) {
        case Stage::OpeningPad:
          deadline = open_pad(now);
          break;
        case Stage::AwaitingFile:
          deadline = await_file(now, wake);
          break;
        case Stage::Relaying:
          deadline = relay(now, wake);
          break;
      }
      if (deadline && silence_) deadline = std::min(*deadline, silence_->next_look());
      // No deadline: the stage changed, and the next one starts at once.
      wake = deadline ? wakeup_.wait_until(*deadline) : Wake::Timeout;
      if (wake == Wake::Interrupt) break;
      if (wake == Wake::GameEnded) {
        log_.log("the game has ended");
        break;
      }
    }
    if (stage_ == Stage::Relaying) status_line_.clear();
    return close();
  }

 private:
  enum class Stage { OpeningPad, AwaitingFile, Relaying };

  // For a relay without its game: looks at the status file in force (before the pad opens, the one
  // the settings named at start) when due; true, said in the log, once it has stood still too long.
  bool game_silent(TimePoint now) {
    if (!silence_ || !silence_->look_due(now)) return false;
    const std::string& file = file_.empty() ? first_file_ : file_;
    if (!silence_->silent(file_stamp(file), now)) return false;
    log_.log(
        "the game has not written " + std::filesystem::path(file).filename().string() + " for " +
        std::to_string(std::chrono::ceil<std::chrono::seconds>(*timing_.game_silence).count()) +
        " s; taking it as ended");
    return true;
  }

  std::optional<TimePoint> open_pad(TimePoint now) {
    if (now >= open_at_) {
      try {
        controller_ = open_controller_();
        log_.log("DualSense initialized");
        // An interrupt during a slow open is honoured before anything else happens.
        if (!wakeup_.interrupted()) follow_settings();
        return std::nullopt;
      } catch (const std::exception& failure) {
        log_.log(std::string("failed to initialize controller: ") + failure.what());
        log_.log(retry_text(timing_.open_retry));
      }
      now = clock_.now();
      open_at_ = now + timing_.open_retry;
    }
    // The wait goes in safety-pass steps, so that the state file stays fresh meanwhile.
    state_.update(RelayState(PadLink::None), now);
    return std::min(open_at_, now + timing_.safety_pass);
  }

  void follow_settings() {
    settings_.emplace(log_, settings_path_);
    wakeup_.watch_settings_file(settings_path_);
    in_force_ = settings_->load();
    file_ = in_force_.status_file;
    wakeup_.watch_status_file(file_);
    if (is_regular_file(file_)) {
      start_relaying();
      return;
    }
    log_.log("waiting for input file to appear...");
    log_.log("expected path: " + in_force_.input_file_path);
    stage_ = Stage::AwaitingFile;
  }

  // The driver runs meanwhile: it puts the pad in its idle state and notices a loss.
  std::optional<TimePoint> await_file(TimePoint now, Wake wake) {
    if (wake == Wake::SettingsChanged) reload_settings(now);
    run_driver(now);
    if (is_regular_file(file_)) {
      start_relaying();
      return std::nullopt;
    }
    update_state(now);
    TimePoint deadline = now + timing_.safety_pass;
    if (const auto due = controller_->due_at()) deadline = std::min(deadline, *due);
    return deadline;
  }

  void start_relaying() {
    log_.log("input file found at: " + in_force_.input_file_path);
    relay_.emplace(log_, *controller_, clock_, status_file_reader(file_), in_force_.strengths,
                   timing_.safety_pass);
    stage_ = Stage::Relaying;
  }

  // The relay takes the wake (the settings first, so that the wake goes by them); then the status
  // line and the state file show what it left.
  std::optional<TimePoint> relay(TimePoint now, Wake wake) {
    if (wake == Wake::SettingsChanged) reload_settings(now);
    if (wake == Wake::FileChanged) status_line_.game_fed(now);
    TimePoint deadline = relay_->wake(wake, now);
    status_line_.update(relay_->state(), relay_->light_bar_look(), controller_->connection(),
                        controller_->battery(), now);
    update_state(now);
    if (const auto due = status_line_.due_at(now)) deadline = std::min(deadline, *due);
    return deadline;
  }

  void run_driver(TimePoint now) {
    if (const auto due = controller_->due_at(); due && now >= *due) controller_->run_due(now);
  }

  void update_state(TimePoint now) {
    state_.update(RelayState(controller_->connection(), controller_->other_holders(),
                             controller_->battery(), controller_->triggers_contested()),
                  now);
  }

  // Looks at the settings file after a wake for it. A reloaded file's strengths count from the
  // relay's next wake; a new InputFilePath moves the watch, the reader and the state file.
  void reload_settings(TimePoint now) {
    auto fresh = settings_->reload();
    if (!fresh) return;
    if (fresh->input_file_path != in_force_.input_file_path) {
      file_ = fresh->status_file;
      wakeup_.watch_status_file(file_);
      state_.move_to(std::filesystem::path(file_).parent_path(), now);
      if (!is_regular_file(file_)) {
        log_.log("expected path: " + fresh->input_file_path);
      } else if (relay_) {
        log_.log("input file found at: " + fresh->input_file_path);
      }
      if (relay_) relay_->read_from(status_file_reader(file_));
    }
    if (relay_) relay_->set_strengths(fresh->strengths);
    in_force_ = std::move(*fresh);
  }

  int close() {
    log_.log("Closing");
    state_.remove();
    if (controller_) {
      try {
        controller_->close();
      } catch (const std::exception& failure) {
        log_.log(std::string("failed to close controller: ") + failure.what());
      }
    }
    log_.close();
    return 0;
  }

  Log& log_;
  Wakeup& wakeup_;
  Clock& clock_;
  const OpenController& open_controller_;
  const std::filesystem::path settings_path_;
  const ServiceTiming& timing_;
  const std::string first_file_;
  RelayStateFile state_;
  std::optional<GameSilence> silence_;
  Stage stage_ = Stage::OpeningPad;
  TimePoint open_at_;

  std::unique_ptr<Controller> controller_;
  std::optional<SettingsWatch> settings_;
  RelaySettings in_force_;
  std::string file_;

  // Declared after the controller: the relay hands it states until it goes.
  std::optional<Relay> relay_;
  StatusLine status_line_{log_};
};

}  // namespace

int run_service(Log& log, Wakeup& wakeup, const OpenController& open_controller,
                const std::filesystem::path& settings_path, const ServiceTiming& timing) {
  log.log("Initializaing");
  return Service(log, wakeup, open_controller, settings_path, timing).run();
}
