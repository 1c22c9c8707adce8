#pragma once
// One pass of the poll loop: read the status file, set both triggers, set the light bar and step
// its pulse. The loop calls it on every wake with the number of whole passes (milliseconds) since
// the last one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "driver/controller.hpp"
#include "files.hpp"
#include "light_bar.hpp"
#include "recurring_failure.hpp"
#include "status.hpp"
#include "triggers.hpp"

class Log;

// Status files above this size are refused: the plug-in writes a few hundred bytes.
inline constexpr std::size_t kMaxStatusFileSize = 1024 * 1024;

class Relay {
 public:
  using Clock = std::chrono::steady_clock;
  using ReadFile = std::function<FileRead()>;
  using Now = std::function<Clock::time_point()>;

  // How long an empty read that follows content waits before it is believed (see take()).
  static constexpr std::chrono::milliseconds kEmptySettleTime{1000};

  Relay(Log& log, Controller& controller, ReadFile read_file, Now now = &Clock::now,
        TriggerStrengths strengths = {});

  // Settings that changed while the relay runs, in force from the next pass: the strengths, and
  // another status file, read afresh.
  void set_strengths(TriggerStrengths strengths) { strengths_ = strengths; }
  void read_from(ReadFile read_file);

  // One wake. `elapsed_passes` - 1 passes that went by unseen advance the pulse without touching
  // the pad (at the rate the last pass found), then this pass runs; with 0 it sets everything for
  // the current position without advancing it. A pass that need not `read` the file (nothing says
  // it changed) goes by what the last read found.
  void pass(std::int64_t elapsed_passes, bool read = true);

  // Reads the file as a pass does; true when passes now go by something other than before. A pass
  // that would find the same as the last one and show the same colour sets nothing new: the loop
  // skips it.
  bool refresh();

  // Passes from the last one until the light bar would show another colour; nullopt when it would
  // not within `limit` passes (no pulse, or the last pass did not set the light bar).
  std::optional<std::int64_t> passes_until_color_change(std::int64_t limit) const;

  // When a pass should read the file again although nothing says it changed: an empty read is
  // waiting to be believed.
  std::optional<Clock::time_point> reread_at() const;

  // The light bar as the last pass set it; nullopt when that pass did not set it.
  std::optional<LightBarLook> light_bar_look() const;

  PulseState pulse() const { return pulse_; }
  bool exception_logged() const { return exception_logged_; }

 private:
  struct Snapshot {
    std::string text;
    StatusMap params;
    double health = 1.0;
    double pulse_rate = 0.0;
    bool overpowered = false;
  };

  FileRead read_confirmed();
  bool take(FileRead fresh);
  void controller_failed(const std::exception& failure);
  void commit();

  Log& log_;
  Controller& controller_;
  ReadFile read_file_;
  Now now_;
  TriggerStrengths strengths_;
  ParseMessages parse_messages_;
  PulseState pulse_;
  bool exception_logged_ = false;
  RecurringFailure unreadable_;
  FileRead last_read_{false, {}, "it has not been read yet"};
  std::optional<Clock::time_point> empty_since_;
  std::optional<Snapshot> snapshot_;
  // The colour the last pass set, when it set one: the pulse only moves in passes that set the
  // light bar.
  std::optional<Color> shown_;
};

// Reads the status file at `path` for a Relay.
Relay::ReadFile status_file_reader(std::string path);
