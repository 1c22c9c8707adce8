#pragma once
// A played session seen from both ends: what the game did (the scenario's steps and the modes the
// plug-in wrote, from the frame trace) and what the pad received (the virtual pad's trace), on one
// clock in game seconds. The light bar's many colour steps fold into statements a person can read:
// "light bar 0,110,0" or "light bar pulsing 55,55,0 ↔ 0,0,0 at 0.88 Hz".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame_trace.hpp"
#include "pad_report.hpp"
#include "scenario.hpp"
#include "trace.hpp"

namespace session {

using Rgb = std::array<std::uint8_t, 3>;

struct LightBar {
  bool pulsing = false;
  Rgb bright{};  // the steady colour, or the brightest of a pulse
  Rgb dark{};    // the darkest of a pulse
  double hz = 0.0;

  std::string describe() const;
  bool operator==(const LightBar&) const = default;
};

struct LightBarStatement {
  double t = 0.0;  // when the behaviour began
  LightBar bar;
};

// Folds the colours the pad was sent, in time order, into statements. A colour held for
// kSettleSeconds is steady; a colour that brightens and fades again is a pulse, stated once a
// brightest and a darkest step have been seen and again when its colours or its rate change.
class LightBarFolder {
 public:
  static constexpr double kSettleSeconds = 0.3;

  // The pad shows `rgb` from `t` on.
  std::optional<LightBarStatement> add(double t, const Rgb& rgb);
  // Time has reached `t` without a new colour.
  std::optional<LightBarStatement> idle(double t);

 private:
  struct Turn {
    double t;
    Rgb rgb;
    bool peak;
  };
  std::optional<LightBarStatement> state(const LightBar& bar, double t);
  void restart(double t);

  std::optional<Rgb> rgb_;
  double since_ = 0.0;  // when rgb_ began
  int direction_ = 0;   // of the brightness: +1 rising, -1 falling, 0 not yet known
  double run_start_ = 0.0;
  std::vector<Turn> turns_;
  std::optional<LightBar> stated_;
};

// A trigger's force as one figure for plots: its largest parameter byte, 0 when Off.
int trigger_force(const vds::TriggerState& trigger);
// "Rigid 0,50" (the effect and its parameters up to the last that is not zero), "Off" (whose
// parameter bytes have no effect).
std::string describe_effect(const vds::TriggerState& trigger);

// What the pad was sent, in game seconds.
struct PadSample {
  double t = 0.0;
  vds::PadState state;
};

struct Step {
  double t = 0.0;
  double end = 0.0;
  std::string text;  // as the scenario writes it
};

struct ModeSpan {
  double t = 0.0;
  double end = 0.0;
  std::string mode;  // "" while the status file does not exist
};

struct Session {
  std::vector<Step> steps;
  std::vector<ModeSpan> modes;
  std::vector<PadSample> pad;
  std::vector<LightBarStatement> light_bar;
  double end = 0.0;

  // The pad's state at `t` (before its first report: the state of a fresh pad).
  vds::PadState pad_at(double t) const;
  // The light-bar statement in force at `t`, if any.
  std::optional<LightBar> light_bar_at(double t) const;
  // The mode written at `t`.
  std::string mode_at(double t) const;
};

// The MODE line of a status text; "" when it has none.
std::string status_mode(std::string_view status);

// Builds a session. `anchor_us` is game time zero on the pad trace's clock (vds::monotonic_us).
Session build_session(const sim::Scenario& scenario, const sim::Trace& frames,
                      const std::vector<vds::TraceEvent>& pad_trace, std::int64_t anchor_us);

// Game time zero on the pad trace's clock, from the game's stamped console: lines of
// "<microseconds> <console line>", the console lines starting with the game time ("   2.00 s ...").
// nullopt when no line carries both.
std::optional<std::int64_t> anchor_from_stamped_console(std::string_view stamped);

struct TimelineRow {
  Step step;
  std::string mode;
  std::optional<vds::TriggerState> right;  // nullopt: the pad was not watched
  std::optional<vds::TriggerState> left;
  std::optional<LightBar> light_bar;
};

// One row per scenario step: the mode and the pad as the step ends (a margin before the next
// step), so that each game event reads beside what the pad did about it. A session without a
// single pad report (a real pad, not traced) gives rows of the game alone.
std::vector<TimelineRow> timeline(const Session& session);
std::string format_timeline(const std::vector<TimelineRow>& rows);

}  // namespace session
