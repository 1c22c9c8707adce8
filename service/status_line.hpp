#pragma once
// padrelay's live status line on a terminal: what the game feeds, the pad's link, both triggers'
// effects and the light bar, kept in place on one line. A pure formatter, a throttle that says when
// to redraw, and a controller wrapper that remembers what the relay last committed.

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "driver/controller.hpp"
#include "light_bar.hpp"

struct TriggerView {
  TriggerEffect effect = TriggerEffect::Off;
  std::array<int, TriggerControl::kSlots> forces{};
  friend bool operator==(const TriggerView&, const TriggerView&) = default;
};

struct StatusView {
  bool game_live = false;  // the status file changed lately
  PadConnection pad = PadConnection::Usb;
  TriggerView left;
  TriggerView right;
  std::optional<LightBarLook> light_bar;  // nothing until the relay first sets it
};

// One line, without a line end; the caller cuts it to the console's width.
std::string format_status(const StatusView& view);

// Redraws at most once per kMinInterval, and only a text that differs from the one on screen.
class StatusThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMinInterval{250};

  // True when `text` should be drawn now (and takes it as drawn).
  bool draw_now(const std::string& text, Clock::time_point now);
  // When a text that was held back may be drawn; nullopt when the screen is up to date.
  std::optional<Clock::time_point> pending_at() const;

 private:
  std::string shown_;
  bool held_ = false;
  std::optional<Clock::time_point> drawn_at_;
};

// How long the status file may stay unchanged before the line says the game is not feeding the
// relay: the plug-in rewrites it at least once a second while the game runs.
inline constexpr std::chrono::seconds kGameSilence{3};

// Forwards everything to `inner` and remembers the triggers of the last commit.
class RecordingController final : public Controller {
 public:
  explicit RecordingController(Controller& inner) : inner_(inner) {}

  TriggerControl& left_trigger() override { return left_; }
  TriggerControl& right_trigger() override { return right_; }
  LightBarControl& light_bar() override { return inner_.light_bar(); }
  void commit() override;
  std::optional<TimePoint> due_at() const override { return inner_.due_at(); }
  void run_due() override { inner_.run_due(); }
  TimePoint report_slot() const override { return inner_.report_slot(); }
  PadConnection connection() const override { return inner_.connection(); }
  const std::vector<std::string>& other_holders() const override { return inner_.other_holders(); }
  void close() override { inner_.close(); }

  const TriggerView& left() const { return left_.committed; }
  const TriggerView& right() const { return right_.committed; }

 private:
  class Trigger final : public TriggerControl {
   public:
    explicit Trigger(TriggerControl& inner) : inner_(inner) {}
    void set_effect(TriggerEffect kind) override;
    void set_force(int slot, int value) override;
    TriggerView pending;
    TriggerView committed;

   private:
    TriggerControl& inner_;
  };

  Controller& inner_;
  Trigger left_{inner_.left_trigger()};
  Trigger right_{inner_.right_trigger()};
};
