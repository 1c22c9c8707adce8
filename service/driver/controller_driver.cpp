#include "driver/controller_driver.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "driver/log_sentences.hpp"

namespace {

// hidraw keeps at most 64 reports a reader, Windows a few dozen; more than this in one drain means
// reports arrive as fast as they are read, and the last one read is as new as any.
constexpr int kMostReadsADrain = 128;

// Stamps from the time of the open, so that two connections, or padrelay and another program that
// counts from 1, seldom share one.
std::uint32_t stamp_seed(Clock::TimePoint now) {
  const auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch());
  return static_cast<std::uint32_t>(ticks.count());
}

}  // namespace

std::unique_ptr<ControllerDriver> ControllerDriver::open(std::unique_ptr<HidTransport> transport,
                                                         Log log, Clock& clock) {
  PadTroubleFacts why;
  std::optional<OpenedPad> opened = open_pad(*transport, &why);
  if (!opened) throw ControllerError(pad_trouble_text(why));
  std::unique_ptr<ControllerDriver> driver(
      new ControllerDriver(std::move(transport), std::move(log), clock));
  const std::string path = opened->path;
  const PadLink link = opened->link;
  // A pad that refuses its first report fails the open, rather than starting as a loss. Opening
  // is no pass of the loop's: the driver reads the clock itself.
  if (!driver->take(std::move(*opened), clock.now())) {
    throw ControllerError(pad_trouble_text({PadTrouble::FirstReportRefused,
                                            driver->transport_->held_exclusively(path),
                                            driver->transport_->device_hiding_driver(),
                                            link,
                                            {},
                                            {}}));
  }
  return driver;
}

ControllerDriver::ControllerDriver(std::unique_ptr<HidTransport> transport, Log log, Clock& clock)
    : transport_(std::move(transport)), log_(std::move(log)), clock_(clock) {}

ControllerDriver::~ControllerDriver() {
  // The clock's sleep may throw; a destructor reports instead.
  try {
    close();
  } catch (const std::exception& error) {
    say(std::string("DualSense driver did not close cleanly: ") + error.what());
  }
}

// The step an open and a return share: the first report (the light-bar setup, or over Bluetooth
// while the pad still plays its connection animation, the triggers alone), then a look at who else
// holds the pad. Every part goes out afterwards, because the pad may have been switched off and on,
// or used by another program meanwhile. False when the pad refused the first report.
bool ControllerDriver::take(OpenedPad pad, TimePoint now) {
  connection_ = Connection{std::move(pad.device), std::move(pad.path), pad.link, 0,
                           EchoWatch(stamp_seed(now))};
  last_sent_.reset();
  pending_answer_ = {};
  setup_held_until_.reset();
  battery_.reset();
  if (pad.link == PadLink::Bluetooth) {
    // Where no driver of the system released the light bar (Windows, Wine), a setup sent during
    // the animation may be ignored.
    Newest newest = drain();
    // Right after the open the queue may hold only reports of the simple mode the reads of the
    // open just ended: the pad's first full report is a few milliseconds away. This wait, inside
    // a wake when the pad comes back, is why the clock is read here and not taken from `now`.
    if (!newest.gone && !newest.report) newest = await_full_report(dualsense::kFirstFullReportWait);
    if (newest.report) {
      if (const auto left = dualsense::animation_left(newest.report->pad_clock)) {
        setup_held_until_ = clock_.now() + *left;
      }
    }
  }
  bool taken = false;
  if (setup_held_until_) {
    const PadState state = carried();
    taken = write(state, changed_parts(nullptr, state));
    if (taken) last_sent_ = state;
    next_send_at_ = now + dualsense::kBluetoothReportInterval;
  } else {
    taken = write(PadState{}, {PadPart::LightBarSetup});
    next_send_at_ = now + dualsense::kSetupSettleTime;
  }
  if (!taken) {
    connection_.reset();
    return false;
  }
  if (phase_ == Phase::Away || phase_ == Phase::AwayRefused) phase_ = Phase::Returning;
  look_for_holders();
  check_at_ = now + kLivenessInterval;
  look_at_ = check_at_;
  // With the setup held, the state went out first: the pad is back now.
  if (last_sent_) confirm_return();
  return true;
}

PadLink ControllerDriver::connection() const {
  return connection_ ? connection_->link : PadLink::Reconnecting;
}

// What goes to the pad of the wanted state: all of it, but the colour while the setup is held.
PadState ControllerDriver::carried() const {
  if (!setup_held_until_) return wanted_;
  PadState state = wanted_;
  state.light_bar = {};
  return state;
}

PadParts ControllerDriver::parts_due() const {
  return changed_parts(last_sent_ ? &*last_sent_ : nullptr, carried()) | pending_answer_;
}

// A change whose report slot is free goes out in the same pass that made it: the loop need not wake
// a second time for it.
void ControllerDriver::set_state(const PadState& wanted, TimePoint now) {
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (!connection_ || parts_due().empty()) return;
  if (now >= next_send_at_) serve(now);
}

std::optional<ControllerDriver::TimePoint> ControllerDriver::due_at() const {
  if (phase_ == Phase::Closed) return std::nullopt;
  if (!connection_) return retry_at_;
  TimePoint due = check_at_;
  if (setup_held_until_) due = std::min(due, std::max(*setup_held_until_, next_send_at_));
  if (!parts_due().empty()) due = std::min(due, next_send_at_);
  return due;
}

void ControllerDriver::run_due(TimePoint now) {
  if (phase_ == Phase::Closed) return;
  if (!connection_) {
    if (now >= retry_at_) reconnect(now);
    return;
  }
  serve(now);
}

// One visit to a pad that is there: the report that is due, else the liveness check; and the look
// at what the pad reports, once a second, on whichever of these wakes comes first.
void ControllerDriver::serve(TimePoint now) {
  if (setup_held_until_ && now >= *setup_held_until_ && now >= next_send_at_) {
    release_setup(now);
  } else if (!parts_due().empty() && now >= next_send_at_) {
    send(now);
  } else if (now >= check_at_) {
    listen(now);
    return;
  }
  if (connection_ && now >= look_at_) listen(now);
}

// Stamps the report, so that the pad's echo tells it from other programs'; a report that sets a
// trigger leaves the pad with both of `state`'s.
bool ControllerDriver::write(const PadState& state, PadParts parts) {
  Connection& connection = *connection_;
  dualsense::CommonBlock block = dualsense::common_block(state, parts);
  const bool sets_triggers = parts.has(PadPart::RightTrigger) || parts.has(PadPart::LeftTrigger);
  dualsense::put_host_timestamp(
      block,
      connection.echoes.stamp(sets_triggers ? std::optional<Triggers>({state.left, state.right})
                                            : std::nullopt));
  if (connection.link == PadLink::Usb) {
    return connection.device->write(dualsense::usb_report(block));
  }
  return connection.device->write(dualsense::bluetooth_report(block, connection.sequence++));
}

// What changed since the last report, and what an answer asks for: an unchanged trigger is never
// sent again unasked, since that may restart its effect.
void ControllerDriver::send(TimePoint now) {
  const PadState state = carried();
  const PadParts parts = parts_due();
  pending_answer_ = {};
  if (!write(state, parts)) {
    lose(now);
    return;
  }
  last_sent_ = state;
  next_send_at_ = now + dualsense::report_interval(connection_->link);
  check_at_ = now + kLivenessInterval;
  confirm_return();
}

// The animation is over: the setup goes now, the colour after the settle time.
void ControllerDriver::release_setup(TimePoint now) {
  setup_held_until_.reset();
  if (!write(PadState{}, {PadPart::LightBarSetup})) {
    lose(now);
    return;
  }
  next_send_at_ = now + dualsense::kSetupSettleTime;
}

void ControllerDriver::confirm_return() {
  if (phase_ != Phase::Returning) return;
  phase_ = Phase::Present;
  say(kBackText);
}

ControllerDriver::Newest ControllerDriver::drain() {
  std::size_t kept = 0;
  std::size_t kept_size = 0;
  for (int read = 0; read < kMostReadsADrain; ++read) {
    const std::optional<std::size_t> size =
        connection_->device->read_input(input_[1 - kept], std::chrono::milliseconds(0));
    if (!size) return {true, std::nullopt};
    if (*size == 0) break;
    kept = 1 - kept;
    kept_size = std::min(*size, input_[kept].size());
  }
  if (kept_size == 0) return {};
  return {false, dualsense::parse_input_report(std::span(input_[kept]).first(kept_size))};
}

// The next full report, when the drain found none: each read waits up to `within`, and the
// simple mode's reports that may still come before it are passed over.
ControllerDriver::Newest ControllerDriver::await_full_report(std::chrono::milliseconds within) {
  for (int read = 0; read < kMostReadsADrain; ++read) {
    const std::optional<std::size_t> size = connection_->device->read_input(input_[0], within);
    if (!size) return {true, std::nullopt};
    if (*size == 0) break;
    const std::size_t length = std::min(*size, input_[0].size());
    if (auto report = dualsense::parse_input_report(std::span(input_[0]).first(length))) {
      return {false, report};
    }
  }
  return {};
}

// What the pad reports: the battery, and whether the last report it took was another program's.
void ControllerDriver::listen(TimePoint now) {
  check_at_ = now + kLivenessInterval;
  look_at_ = check_at_;
  const Newest newest = drain();
  if (newest.gone) {
    lose(now);
    return;
  }
  if (newest.report) battery_ = newest.report->battery;
  const PadState sent = last_sent_.value_or(PadState{});
  const EchoWatch::Seen seen = connection_->echoes.look(newest.report, {sent.left, sent.right});
  if (seen.gave_up && !no_echo_said_) {
    no_echo_said_ = true;
    say(kNoEchoText);
  }
  const AnswerDecision decision = policy_.look(now, seen.look, sent.light_bar.taken_over);
  // The triggers' sentence covers a light-bar answer that goes with it.
  if (decision.triggers == TriggerNote::Started) {
    say(kAnswerTriggersText);
  } else if (decision.light_bar_started) {
    say(kAnswerLightBarText);
  }
  if (decision.triggers == TriggerNote::Stopped) say(triggers_contested_text(holders_.holders()));
  if (decision.answer.empty()) return;
  pending_answer_ = decision.answer;
  if (now >= next_send_at_) send(now);
}

void ControllerDriver::lose(TimePoint now) {
  look_for_holders();
  connection_.reset();
  last_sent_.reset();
  pending_answer_ = {};
  setup_held_until_.reset();
  battery_.reset();
  retry_at_ = now + kReconnectInterval;
  // A pad lost again before its return was confirmed was said lost already.
  if (phase_ == Phase::Present) say(kLostText);
  phase_ = Phase::Away;
}

void ControllerDriver::reconnect(TimePoint now) {
  retry_at_ = now + kReconnectInterval;
  std::optional<OpenedPad> opened = open_pad(*transport_, nullptr);
  if (!opened) return;
  const std::string path = opened->path;
  const PadLink link = opened->link;
  if (!take(std::move(*opened), now)) {
    // Said once per loss: a program that has the pad to itself keeps every retry from writing.
    if (phase_ == Phase::Away && transport_->held_exclusively(path)) {
      phase_ = Phase::AwayRefused;
      say(pad_trouble_text({PadTrouble::FirstReportRefused, true, {}, link, {}, {}}));
    }
  }
}

// The pad keeps the last effect and colour when the host stops sending, so the triggers are turned
// off and the LEDs handed back explicitly. The report waits its turn like any other: one sent too
// soon after the last may be dropped over Bluetooth, and would leave the triggers stiff. Closing is
// no pass of the loop's, so it reads the clock and sleeps itself.
void ControllerDriver::close() {
  if (phase_ == Phase::Closed) return;
  phase_ = Phase::Closed;
  if (!connection_) return;
  if (clock_.now() < next_send_at_) clock_.sleep_until(next_send_at_);
  (void)write(PadState{}, PadParts::triggers() | PadParts{PadPart::Release});
  connection_.reset();
}

// Only at an open, a loss and a return: the walk over every process costs too much for a timer, and
// those are the moments another program may have come or gone.
void ControllerDriver::look_for_holders() {
  for (const std::string& line : holders_.update(transport_->other_holders(connection_->path))) {
    say(line);
  }
  holder_names_ = holders_.names();
}

void ControllerDriver::say(const std::string& line) noexcept {
  try {
    if (log_) log_(line);
  } catch (...) {
    // A failing log must not take the relay's loop down with it.
  }
}
