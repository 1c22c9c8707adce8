#include "console/status_line.hpp"

#include <algorithm>

#include "console/log.hpp"
#include "platform/console.hpp"

namespace {

// Columns left free at the right of the status line.
constexpr std::size_t kEdge = 3;

}  // namespace

bool StatusThrottle::draw_now(const std::string& text, Clock::TimePoint now) {
  if (text == shown_ && drawn_at_) {
    held_ = false;
    return false;
  }
  if (drawn_at_ && now < *drawn_at_ + kMinInterval) {
    held_ = true;
    return false;
  }
  shown_ = text;
  drawn_at_ = now;
  held_ = false;
  return true;
}

std::optional<Clock::TimePoint> StatusThrottle::pending_at() const {
  if (!held_) return std::nullopt;
  return *drawn_at_ + kMinInterval;
}

void StatusLine::update(const PadState& pad, const std::optional<LightBarLook>& look,
                        PadLink connection, const std::optional<PadBattery>& battery,
                        Clock::TimePoint now) {
  if (!log_.shows_status()) return;
  if (look) light_bar_ = look;
  const StatusView view{fed_at_ && now < *fed_at_ + kGameSilence,
                        connection,
                        pad.left,
                        pad.right,
                        light_bar_,
                        battery};
  std::string text = format_status(view);
  if (!throttle_.draw_now(text, now)) return;
  // A line that wraps could no longer be redrawn in place: it is cut short of the window's edge,
  // with room for the "^C" a terminal echoes when the player stops padrelay.
  if (const std::size_t columns = console_columns();
      columns > kEdge && text.size() > columns - kEdge) {
    text.resize(columns - kEdge);
  }
  log_.show_status(text);
}

std::optional<Clock::TimePoint> StatusLine::due_at(Clock::TimePoint now) const {
  if (!log_.shows_status()) return std::nullopt;
  std::optional<Clock::TimePoint> due = throttle_.pending_at();
  if (fed_at_ && now < *fed_at_ + kGameSilence) {
    due = std::min(due.value_or(Clock::TimePoint::max()), *fed_at_ + kGameSilence);
  }
  return due;
}

void StatusLine::clear() {
  log_.show_status("");
}
