#pragma once
// padrelay's live status line on a terminal, kept in place on one line: redrawn when what it shows
// changes, at most every StatusThrottle::kMinInterval. Does nothing when the console shows none.

#include <chrono>
#include <optional>
#include <string>

#include "console/status_format.hpp"
#include "platform/clock.hpp"

class Log;

// Redraws at most once per kMinInterval, and only a text that differs from the one on screen.
class StatusThrottle {
 public:
  static constexpr std::chrono::milliseconds kMinInterval{250};

  // True when `text` should be drawn now (and takes it as drawn).
  bool draw_now(const std::string& text, Clock::TimePoint now);
  // When a text that was held back may be drawn; nullopt when the screen is up to date.
  std::optional<Clock::TimePoint> pending_at() const;

 private:
  std::string shown_;
  bool held_ = false;
  std::optional<Clock::TimePoint> drawn_at_;
};

// How long the status file may stay unchanged before the line says the game is not feeding the
// relay: the plug-in rewrites it at least once a second while the game runs.
inline constexpr std::chrono::seconds kGameSilence{3};

class StatusLine {
 public:
  explicit StatusLine(Log& log) : log_(log) {}

  void game_fed(Clock::TimePoint now) { fed_at_ = now; }
  // What the pad was last handed; `look` is nothing when that pass did not set the light bar, which
  // then shows the last look it had. The link and the battery are as the controller tells them.
  void update(const PadState& pad, const std::optional<LightBarLook>& look, PadLink connection,
              const std::optional<PadBattery>& battery, Clock::TimePoint now);
  // The line's own wakes: a redraw held back by the throttle, and the moment the game counts as
  // silent.
  std::optional<Clock::TimePoint> due_at(Clock::TimePoint now) const;
  void clear();

 private:
  Log& log_;
  StatusThrottle throttle_;
  std::optional<Clock::TimePoint> fed_at_;
  std::optional<LightBarLook> light_bar_;
};
