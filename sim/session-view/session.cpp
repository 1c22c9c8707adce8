/*
 * Joins a simulated run and the trace of a pad into one timeline in game seconds. build_session
 * lays out steps and status modes by frame count, shifts pad events by the anchor, and feeds
 * host-set light bar colours to LightBarFolder, which condenses them into steady or pulsing
 * statements. The lookups at a given time search these lists and need them in time order. timeline
 * takes one reading near the end of each step, and format_timeline prints the readings as a table.
 */
#include "session.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace session {
namespace {

std::string join(const Rgb& rgb) {
  return std::to_string(rgb[0]) + ',' + std::to_string(rgb[1]) + ',' + std::to_string(rgb[2]);
}

// A plain sum, so two different colours can be equally bright; LightBarFolder::add then keeps the
// direction it had.
int brightness(const Rgb& rgb) {
  return rgb[0] + rgb[1] + rgb[2];
}

// A restated pulse must differ by more than the jitter of a loaded machine's timing.
bool same_rate(double a, double b) {
  // Relative to the larger value, so the order of arguments does not matter: 1.0 and 1.15 count as
  // equal, 1.0 and 1.2 do not. add also uses it to compare the lengths of swings.
  return std::abs(a - b) <= 0.15 * std::max(a, b);
}

bool same_statement(const LightBar& a, const LightBar& b) {
  if (a.pulsing != b.pulsing || a.bright != b.bright) return false;
  return !a.pulsing || (a.dark == b.dark && same_rate(a.hz, b.hz));
}

// The pad's state after the report events up to `trace`'s end, in game seconds.
std::vector<PadSample> pad_samples(const std::vector<vds::TraceEvent>& trace,
                                   std::int64_t anchor_us) {
  std::vector<PadSample> samples;
  for (const vds::TraceEvent& event : trace) {
    // Signed arithmetic, so events before the anchor get negative times instead of wrapping
    // around.
    const double t = static_cast<double>(static_cast<std::int64_t>(event.t_us) - anchor_us) / 1e6;
    if (event.ev == "unplug") {
      // A default state ends the hold of the last report, which pad_at would otherwise go on
      // returning after the unplug.
      samples.push_back({t, vds::PadState{}});
    } else if (event.ev == "report") {
      if (auto state = vds::state_of(event)) samples.push_back({t, *state});
    }
  }
  return samples;
}

}  // namespace

std::string LightBar::describe() const {
  if (!pulsing) return "light bar " + join(bright);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.2f", hz);
  return "light bar pulsing " + join(bright) + " \u2194 " + join(dark) + " at " + rate + " Hz";
}

// Compares with the last statement made, not the last measurement. A pulse that drifts slowly is
// therefore stated again once the sum of its drift exceeds the tolerance of same_rate.
std::optional<LightBarStatement> LightBarFolder::state(const LightBar& bar, double t) {
  if (stated_ && same_statement(*stated_, bar)) return std::nullopt;
  stated_ = bar;
  return LightBarStatement{t, bar};
}

// Forgets the swings seen so far but keeps the current colour and the last statement, so a colour
// already stated is not repeated.
void LightBarFolder::restart(double t) {
  run_start_ = t;
  direction_ = 0;
  turns_.clear();
}

// Gives a statement once the current colour has been held for kSettleSeconds, dated from when the
// colour began and not from t. The swing history is dropped even if the colour was already stated,
// since a long hold ends any pulse.
std::optional<LightBarStatement> LightBarFolder::idle(double t) {
  if (!rgb_ || t - since_ < kSettleSeconds) return std::nullopt;
  const double began = since_;
  restart(t);
  return state(LightBar{.bright = *rgb_}, began);
}

// Takes colours in time order. A repeated colour is ignored, so its hold is measured from its
// first appearance. A change first settles the colour before it, then looks for a pulse in the
// turning points.
std::optional<LightBarStatement> LightBarFolder::add(double t, const Rgb& rgb) {
  if (rgb_ && *rgb_ == rgb) return std::nullopt;
  std::optional<LightBarStatement> settled = idle(t);
  if (settled || !rgb_) restart(t);
  const std::optional<Rgb> previous = rgb_;
  const double previous_since = since_;
  rgb_ = rgb;
  since_ = t;
  if (settled || !previous) return settled;

  const int change = brightness(rgb) - brightness(*previous);
  const int direction = change > 0 ? 1 : change < 0 ? -1 : direction_;
  // With red alone going 10, 20, 30, 20, 10, 20 every 0.1 s from 0, the fall at 0.3 records the
  // peak 30 at 0.2, and the rise at 0.5 records the low 10 at 0.4. The half period is 0.2 s, which
  // gives 2.5 Hz.
  if (direction_ != 0 && direction != direction_) {
    // The previous colour was the brightest (or darkest) of its swing.
    turns_.push_back({previous_since, *previous, direction_ == 1});
  }
  direction_ = direction;
  if (settled || turns_.size() < 2) return settled;

  // A turn is recorded only when the direction flips, so neighbouring turns are one peak and one
  // low, and the two give both colours of the pulse.
  const Turn& last = turns_.back();
  const Turn& before = turns_[turns_.size() - 2];
  const double half = last.t - before.t;
  double period = 2.0 * half;
  if (turns_.size() >= 3) {
    // Two swings of different lengths: the rate is changing; state it once it holds.
    const double earlier = before.t - turns_[turns_.size() - 3].t;
    if (!same_rate(earlier, half)) return std::nullopt;
    // Rise and fall may differ a little, so with three turns the period is the sum of both swings
    // instead of twice the last one.
    period = earlier + half;
  }
  if (period <= 0.0) return std::nullopt;
  LightBar bar{.pulsing = true,
               .bright = last.peak ? last.rgb : before.rgb,
               .dark = last.peak ? before.rgb : last.rgb,
               .hz = 1.0 / period};
  // A new pulse is dated from the start of its run, which includes the swing before the first
  // turn. A changed pulse is dated from the turn where its latest swing began.
  const bool first = !stated_ || !stated_->pulsing;
  return state(bar, first ? run_start_ : before.t);
}

// Off leaves the trigger free whatever its parameter bytes still hold from the effect before.
bool is_off(const vds::TriggerState& trigger) {
  return trigger.mode == 0 || vds::effect_name(trigger.mode) == "Off";
}

int trigger_force(const vds::TriggerState& trigger) {
  if (is_off(trigger)) return 0;
  return *std::max_element(trigger.params.begin(), trigger.params.end());
}

std::string describe_effect(const vds::TriggerState& trigger) {
  std::string text = vds::effect_name(trigger.mode);
  if (is_off(trigger)) return text;
  // Drops trailing zeros only: 2, 0, 5, 0, 0 prints as "2,0,5", and parameters that are all zero
  // leave just the name.
  std::size_t used = trigger.params.size();
  while (used > 0 && trigger.params[used - 1] == 0) --used;
  for (std::size_t i = 0; i < used; ++i) {
    text += i == 0 ? ' ' : ',';
    text += std::to_string(trigger.params[i]);
  }
  return text;
}

// Finds the first sample later than t and steps back one, so a sample exactly at t already counts.
// Before the first sample the result is a default state.
vds::PadState Session::pad_at(double t) const {
  auto after = std::upper_bound(pad.begin(), pad.end(), t,
                                [](double when, const PadSample& s) { return when < s.t; });
  return after == pad.begin() ? vds::PadState{} : std::prev(after)->state;
}

std::optional<LightBar> Session::light_bar_at(double t) const {
  auto after = std::upper_bound(light_bar.begin(), light_bar.end(), t,
                                [](double when, const LightBarStatement& s) { return when < s.t; });
  if (after == light_bar.begin()) return std::nullopt;
  return std::prev(after)->bar;
}

// Spans include their start and exclude their end, so a boundary belongs to the new mode. An empty
// result can mean a time outside the spans or a frame without a mode.
std::string Session::mode_at(double t) const {
  for (const ModeSpan& span : modes) {
    if (t >= span.t && t < span.end) return span.mode;
  }
  return "";
}

std::string status_mode(std::string_view status) {
  while (!status.empty()) {
    const std::size_t end = status.find('\n');
    std::string_view line = status.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("MODE=")) return std::string(line.substr(5));
    if (end == std::string_view::npos) break;
    status.remove_prefix(end + 1);
  }
  return "";
}

Session build_session(const sim::Scenario& scenario, const sim::Trace& frames,
                      const std::vector<vds::TraceEvent>& pad_trace, std::int64_t anchor_us) {
  Session session;
  const double rate = scenario.frame_rate;
  std::int64_t frame = 0;
  for (const sim::ScenarioStep& step : scenario.steps) {
    if (step.frames == 0) continue;  // "start:" only sets the scene
    // Times come from the running frame count, so rounding does not add up over steps. At 30
    // frames per second, steps of 60 and 10 frames span 0 to 2 s and 2 to 2.33 s.
    const double t = static_cast<double>(frame) / rate;
    frame += step.frames;
    session.steps.push_back({t, static_cast<double>(frame) / rate, step.text});
  }
  session.end = static_cast<double>(frame) / rate;

  for (std::size_t f = 0; f < frames.frames.size(); ++f) {
    const std::optional<std::string>& file = frames.frames[f].file;
    const std::string mode = file ? status_mode(*file) : "";
    const double t = static_cast<double>(f) / rate;
    // Frames in a row with the same mode share a span, and a change closes the one before. A frame
    // without a status file counts as an empty mode and gets a span as well.
    if (session.modes.empty() || session.modes.back().mode != mode) {
      if (!session.modes.empty()) session.modes.back().end = t;
      session.modes.push_back({t, t, mode});
    }
  }
  if (!session.modes.empty()) session.modes.back().end = session.end;

  session.pad = pad_samples(pad_trace, anchor_us);
  LightBarFolder folder;
  for (const PadSample& sample : session.pad) {
    if (sample.state.bar != vds::BarControl::Host) continue;
    if (auto said = folder.add(sample.t, sample.state.rgb)) session.light_bar.push_back(*said);
  }
  // No further change comes to settle the last colour, so the clock is moved past the end by the
  // settling time; a colour set shortly before the end is then stated too.
  if (auto said = folder.idle(session.end + LightBarFolder::kSettleSeconds)) {
    session.light_bar.push_back(*said);
  }
  // Statements are dated back to when their colour or swing began, while light_bar_at needs rising
  // times. The stable sort keeps the later statement last among equal times, and that is the one
  // light_bar_at returns.
  std::stable_sort(
      session.light_bar.begin(), session.light_bar.end(),
      [](const LightBarStatement& a, const LightBarStatement& b) { return a.t < b.t; });
  return session;
}

// Uses the first line that starts with a microsecond stamp, then a time in seconds and " s ".
// "5000000 2.00 s ..." gives 3000000, the stamp at which game time was zero. Other lines are
// skipped.
std::optional<std::int64_t> anchor_from_stamped_console(std::string_view stamped) {
  std::istringstream lines{std::string(stamped)};
  std::string line;
  while (std::getline(lines, line)) {
    std::int64_t us = 0;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    auto [after_stamp, ec] = std::from_chars(begin, end, us);
    if (ec != std::errc{}) continue;
    const char* p = after_stamp;
    while (p != end && *p == ' ') ++p;
    double seconds = 0;
    auto [after_time, ec2] = std::from_chars(p, end, seconds);
    if (ec2 != std::errc{} || std::string_view(after_time, end).substr(0, 3) != " s ") continue;
    return us - static_cast<std::int64_t>(std::llround(seconds * 1e6));
  }
  return std::nullopt;
}

std::vector<TimelineRow> timeline(const Session& session) {
  // A pass of the relay follows the status file within milliseconds; the margin leaves room for a
  // loaded machine without reaching into the step before.
  constexpr double kMargin = 0.1;
  std::vector<TimelineRow> rows;
  for (const Step& step : session.steps) {
    // A step from 2 s to 2.33 s is read at 2.23 s; one shorter than the margin is read at its
    // start.
    const double at = std::max(step.t, step.end - kMargin);
    TimelineRow row{step, session.mode_at(at), {}, {}, session.light_bar_at(at)};
    // Without any pad samples the triggers stay unset and print as "-", which keeps a missing
    // trace apart from a pad whose triggers are off.
    if (!session.pad.empty()) {
      const vds::PadState pad = session.pad_at(at);
      row.right = pad.right;
      row.left = pad.left;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string format_timeline(const std::vector<TimelineRow>& rows) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%8s  %-40s %-22s %-16s %-16s %s\n", "time", "game", "mode",
                "right trigger", "left trigger", "light bar");
  out += line;
  auto effect = [](const std::optional<vds::TriggerState>& trigger) {
    return trigger ? describe_effect(*trigger) : std::string("-");
  };
  for (const TimelineRow& row : rows) {
    // Cuts the ten characters of "light bar " that describe puts first, as the column heading
    // already says it; the two must change together.
    const std::string bar = row.light_bar ? row.light_bar->describe().substr(10) : "-";
    // The widths match the heading above, with the "s" filling the eighth place of the time
    // column. Step text is cut at 40 bytes to keep the columns aligned.
    std::snprintf(line, sizeof line, "%7.2fs  %-40.40s %-22s %-16s %-16s %s\n", row.step.t,
                  row.step.text.c_str(), row.mode.empty() ? "-" : row.mode.c_str(),
                  effect(row.right).c_str(), effect(row.left).c_str(), bar.c_str());
    out += line;
  }
  return out;
}

}  // namespace session
