#include "service.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>

#include "log.hpp"
#include "platform/wakeup.hpp"
#include "relay.hpp"
#include "settings.hpp"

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
        break;
    }
  }
}

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

int close_service(Log& log, Controller* controller) {
  log.log("Closing");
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
                                              const ServiceTiming& timing) {
  while (!wakeup.interrupted()) {
    try {
      auto controller = open_controller();
      log.log("DualSense initialized");
      return controller;
    } catch (const std::exception& failure) {
      log.log(std::string("failed to initialize controller: ") + failure.what());
      log.log("retrying in 5 seconds");
    }
    if (!sleep_until(wakeup, Clock::now() + timing.open_retry)) break;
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

// The poll loop; returns when interrupted.
void poll(Relay& relay, Wakeup& wakeup, const ServiceTiming& timing) {
  std::int64_t last_pass = pass_number(Clock::now()) - 1;
  Clock::time_point last_read;
  bool file_changed = true;
  while (!wakeup.interrupted()) {
    const Clock::time_point now = Clock::now();
    const std::int64_t this_pass = pass_number(now);
    // The pulse wakes the relay up to 250 times a second; the file is read when it changed, and by
    // the safety pass in case a notification was missed, not on every one of those wakes.
    const auto reread = relay.reread_at();
    const bool read =
        file_changed || now - last_read >= timing.safety_pass || (reread && now >= *reread);
    relay.pass(this_pass - last_pass, read);
    last_pass = this_pass;
    if (read) last_read = now;

    const auto earliest = now + timing.min_pass_gap;
    auto deadline = now + timing.safety_pass;
    if (const auto passes = relay.passes_until_color_change(timing.safety_pass.count())) {
      deadline = std::max(earliest, std::min(deadline, start_of_pass(this_pass + *passes)));
    }
    if (const auto reread_after = relay.reread_at()) {
      deadline = std::max(earliest, std::min(deadline, *reread_after));
    }
    const Wake wake = wakeup.wait_until(deadline);
    if (wake == Wake::Interrupt) return;
    file_changed = wake == Wake::FileChanged;
    // A change soon after the last pass waits for the pad's next report slot; changes meanwhile
    // fold into the same pass.
    if (wake == Wake::FileChanged && Clock::now() < earliest && !sleep_until(wakeup, earliest)) {
      return;
    }
  }
}

}  // namespace

int run_service(Log& log, Wakeup& wakeup, const OpenController& open_controller,
                const std::filesystem::path& settings_path, const ServiceTiming& timing) {
  log.log("Initializaing");
  const std::unique_ptr<Controller> controller =
      open_with_retries(log, wakeup, open_controller, timing);
  // An interrupt during a slow open is honoured before anything else happens.
  if (!controller || wakeup.interrupted()) return close_service(log, controller.get());

  const Settings settings = read_settings_file(log, settings_path);
  const std::string path = input_file_path(settings);
  const std::string file = absolute_input_file_path(path);
  wakeup.watch(file);
  if (!is_regular_file(file)) {
    log.log("waiting for input file to appear...");
    log.log("expected path: " + path);
    while (!is_regular_file(file)) {
      if (wakeup.wait_until(Clock::now() + timing.safety_pass) == Wake::Interrupt) {
        return close_service(log, controller.get());
      }
    }
  }
  log.log("input file found at: " + path);

  Relay relay(log, *controller, status_file_reader(file));
  poll(relay, wakeup, timing);
  return close_service(log, controller.get());
}
