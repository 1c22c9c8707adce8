#include "relay.hpp"

#include <chrono>
#include <exception>
#include <filesystem>

#include "log.hpp"
#include "text.hpp"
#include "triggers.hpp"

Relay::Relay(Log& log, Controller& controller, ReadFile read_file, Now now,
             TriggerStrengths strengths)
    : log_(log),
      controller_(controller),
      read_file_(std::move(read_file)),
      now_(std::move(now)),
      strengths_(strengths),
      parse_messages_(log, now_),
      unreadable_(log, now_) {}

namespace {
// Reads of new text, at most, before the last one is taken as it is.
constexpr int kConfirmingReads = 4;
}  // namespace

// A read that races the plug-in's rewrite in place can mix the old text with the new. New text
// counts once a second read gives the same bytes; the text the last read found needs no
// confirming, so a file rewritten with the same text costs one read. A read right after the
// writer closed the file is no exception: the next rewrite may already be under way, and such
// reads were seen mixing two texts.
FileRead Relay::read_confirmed() {
  FileRead read = read_file_();
  for (int attempt = 0;
       attempt < kConfirmingReads && read.ok && !read.text.empty() && read.text != last_read_.text;
       ++attempt) {
    FileRead again = read_file_();
    if (again.ok && again.text == read.text) break;
    read = std::move(again);
  }
  return read;
}

// The plug-in truncates the file and then writes it, in place: a read can race the writer, and a
// busy game or machine can hold the writer up between the two for many milliseconds. So an empty
// read that follows content is believed only when the file is still empty kEmptySettleTime later
// (the writer's close wakes the relay before that); until then passes go by the content last read.
bool Relay::take(FileRead fresh) {
  if (fresh.ok && fresh.text.empty() && last_read_.ok && !last_read_.text.empty()) {
    const Clock::time_point now = now_();
    if (!empty_since_) empty_since_ = now;
    if (now < *empty_since_ + kEmptySettleTime) return false;
  }
  empty_since_.reset();
  const bool changed = fresh.ok != last_read_.ok || fresh.text != last_read_.text;
  last_read_ = std::move(fresh);
  return changed;
}

bool Relay::refresh() {
  return take(read_confirmed());
}

void Relay::read_from(ReadFile read_file) {
  read_file_ = std::move(read_file);
  last_read_ = {false, {}, "it has not been read yet"};
  empty_since_.reset();
}

std::optional<Relay::Clock::time_point> Relay::reread_at() const {
  if (!empty_since_) return std::nullopt;
  return *empty_since_ + kEmptySettleTime;
}

// Whatever a pass set, failed half-way or not, reaches the pad as one change.
void Relay::commit() {
  try {
    controller_.commit();
  } catch (const std::exception& failure) {
    controller_failed(failure);
  }
}

void Relay::controller_failed(const std::exception& failure) {
  if (exception_logged_) return;
  log_.log(std::string("failed to handle controller: ") + failure.what());
  log_.log("waiting for recovery...");
  exception_logged_ = true;
}

void Relay::pass(std::int64_t elapsed_passes, bool read_file) {
  // The unseen passes would have read what the last pass read: they advance the pulse exactly when
  // the last pass set the light bar, at its rate.
  if (shown_ && snapshot_) {
    for (std::int64_t step = 1; step < elapsed_passes; ++step) {
      pulse_ = step_pulse(snapshot_->pulse_rate, pulse_);
    }
  }
  shown_.reset();

  if (read_file) refresh();
  const FileRead& read = last_read_;
  if (!read.ok) {
    // Keep the last effects: a file that is briefly away (replaced, locked) must not flick the pad
    // off.
    unreadable_.failing("input file cannot be read (" + read.reason +
                        "), keeping the last effects");
    return;
  }
  unreadable_.fine("input file can be read again");

  if (read.text.empty()) {
    try {
      reset_triggers(controller_);
    } catch (const std::exception& failure) {
      controller_failed(failure);
    }
    commit();
    return;
  }

  // Parse messages come once per distinct content, not on every wake that finds the same text.
  if (!snapshot_ || snapshot_->text != read.text) {
    Snapshot snapshot;
    snapshot.params = parse_input(parse_messages_, split_lines(read.text));
    snapshot.health = read_health(snapshot.params);
    snapshot.pulse_rate = read_pulse_rate(snapshot.params);
    snapshot.overpowered = read_overpowered(snapshot.params);
    snapshot.text = read.text;
    snapshot_ = std::move(snapshot);
  }
  const Snapshot& now = *snapshot_;

  try {
    handle_triggers(controller_, now.params, strengths_);
    const auto [position, direction] =
        handle_leds(controller_.light_bar(), now.pulse_rate, pulse_.position, pulse_.direction,
                    now.health, now.overpowered);
    shown_ = pulse_color(now.pulse_rate, pulse_, now.health, now.overpowered);
    if (elapsed_passes > 0) pulse_ = {position, direction};
    exception_logged_ = false;
  } catch (const std::exception& failure) {
    controller_failed(failure);
  }
  commit();
}

std::optional<std::int64_t> Relay::passes_until_color_change(std::int64_t limit) const {
  if (!shown_ || !snapshot_) return std::nullopt;
  return ::passes_until_color_change(snapshot_->pulse_rate, pulse_, snapshot_->health,
                                     snapshot_->overpowered, *shown_, limit);
}

std::optional<LightBarLook> Relay::light_bar_look() const {
  if (!shown_ || !snapshot_) return std::nullopt;
  // Without a pulse the colour is the one at full brightness.
  return LightBarLook{pulse_color(0.0, {}, snapshot_->health, snapshot_->overpowered),
                      snapshot_->pulse_rate};
}

Relay::ReadFile status_file_reader(std::string path) {
  return [path = std::filesystem::path(std::move(path))] {
    return read_whole_file(path, kMaxStatusFileSize);
  };
}
