/*
 * Draws a session as one standalone SVG string of fixed pixel size. The entry point at the bottom
 * makes a canvas from the session's end, lets each drawing function append its elements to the
 * canvas's shared buffer, and then wraps that buffer in the header, style sheet, background and
 * title. All horizontal positions in time go through the canvas's single time scale, so the rows
 * line up under each other. Later elements paint over earlier ones, so the order of the drawing
 * calls matters. The drawing functions refer to style classes by name, and those names must match
 * the style sheet written at the end.
 */
#include "svg.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace session {
namespace {

// Pixels, y growing downwards. The rows must not overlap: modes 208 to 238, right trigger 262 to
// 352, left trigger 378 to 468, light bar 490 to 516, then axis and legend. Moving or enlarging
// one row means shifting those below it and the total height.
constexpr double kWidth = 1280;
constexpr double kLeft = 130;  // row names
constexpr double kRight = 90;  // room for the last labels
constexpr double kLabelsBottom = 200;
constexpr double kModeTop = 208, kModeHeight = 30;
constexpr double kForceHeight = 90;
constexpr double kRightTop = 262, kLeftTop = 378;
constexpr double kBarTop = 490, kBarHeight = 26;
constexpr double kAxisTop = 526;
constexpr double kLegendTop = 566;
constexpr double kHeight = 600;
// Limits how high the tilted step labels reach: 34 characters of about 5.6 px are 190 px, which at
// 50 degrees rise some 146 px, from y 196 to about 50, still below the title at 26.
constexpr std::size_t kLabelChars = 34;
constexpr double kCharWidth = 5.6;  // of the 9 to 10.5 px labels, near enough to avoid overlaps

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string num(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Soft colours that keep black labels readable; the same mode always gets the same colour.
std::string mode_colour(const std::string& mode) {
  static const std::map<std::string, std::string, std::less<>> known = {
      {"", "#f2f2f2"},
      {"OFF", "#e4e4e4"},
      {"MELEE", "#f6c9a8"},
      {"GRAPPLE", "#f3a98a"},
      {"GUN_MANUAL", "#b9d3f0"},
      {"GUN_COCK", "#9cc0ea"},
      {"RELOAD", "#d6e3f3"},
      {"GUN_AUTOMATIC_PREPARE", "#c7b8ea"},
      {"GUN_AUTOMATIC", "#ae9be3"},
      {"CANNON", "#9786c9"},
      {"THROWABLE", "#f5dc8c"},
      {"LASSO_ATTACHED", "#d9b98a"},
      {"FISHING_ROD", "#a9dde6"},
  };
  // Modes outside the table get a colour from three bytes of their hash. Each channel lands in 170
  // to 239, so it is pale and always two hex digits, which fills the eight-byte buffer exactly
  // with the # and the terminator.
  if (auto found = known.find(mode); found != known.end()) return found->second;
  const std::size_t hash = std::hash<std::string>{}(mode);
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", 170 + static_cast<int>(hash % 70),
                170 + static_cast<int>((hash >> 8) % 70),
                170 + static_cast<int>((hash >> 16) % 70));
  return colour;
}

// The pad's LEDs peak at 110 for health colours; brightened so the strip reads on a screen.
std::string screen_colour(const Rgb& rgb) {
  char colour[8];
  // Scales 110 to full brightness and caps what lies above: 55 becomes 127, 110 becomes 255, and
  // so does 200.
  auto lift = [](int c) { return std::min(255, c * 255 / 110); };
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", lift(rgb[0]), lift(rgb[1]), lift(rgb[2]));
  return colour;
}

// Collects SVG elements and maps game time to x. The end is raised to at least 1 second, so an
// empty session does not divide by zero.
class Canvas {
 public:
  explicit Canvas(double end) : end_(std::max(end, 1.0)) {}

  // Times outside 0 to the end are clamped to the plot's edges. The plot is 1060 px wide, so with
  // an end of 20 s, t = 5 gives 130 + 0.25 * 1060 = 395. Callers that must not show outside times
  // have to skip them themselves.
  double x(double t) const {
    return kLeft + std::clamp(t, 0.0, end_) / end_ * (kWidth - kLeft - kRight);
  }

  void add(const std::string& element) { out_ += element + '\n'; }

  // " extra", or nothing. Appended rather than built with "literal" + string, which GCC 12 at -O3
  // takes for an overlapping copy (-Wrestrict, a false alarm that -Werror makes fatal).
  static std::string attribute(std::string_view extra) {
    std::string text;
    if (!extra.empty()) text.append(" ").append(extra);
    return text;
  }

  // The text is escaped here, but the style is ready-made attributes and goes in verbatim, so
  // session text belongs only in the former.
  void text(double x, double y, std::string_view text, std::string_view style = "") {
    add("<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + attribute(style) + ">" + escape(text) +
        "</text>");
  }

  void rect(double x, double y, double w, double h, std::string_view fill,
            std::string_view extra = "") {
    add("<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(w, 0.0)) +
        "\" height=\"" + num(h) + "\" fill=\"" + std::string(fill) + "\"" + attribute(extra) +
        "/>");
  }

  // Moves the buffer out, so call it once, after all drawing.
  std::string finish() { return std::move(out_); }
  double end() const { return end_; }

 private:
  double end_;
  std::string out_;
};

void draw_steps(Canvas& c, const Session& s) {
  for (const Step& step : s.steps) {
    const double x = c.x(step.t);
    c.add("<line x1=\"" + num(x) + "\" y1=\"" + num(kLabelsBottom) + "\" x2=\"" + num(x) +
          "\" y2=\"" + num(kBarTop + kBarHeight) + "\" class=\"step\"/>");
    std::string label = step.text;
    if (label.size() > kLabelChars) label = label.substr(0, kLabelChars - 1) + "\u2026";
    // The rotation pivots on the label's own start point, so the position and the two numbers in
    // the transform must stay equal.
    c.text(x + 3, kLabelsBottom - 4, label,
           "class=\"event\" transform=\"rotate(-50 " + num(x + 3) + " " + num(kLabelsBottom - 4) +
               ")\"");
  }
}

void draw_modes(Canvas& c, const Session& s) {
  c.text(kLeft - 8, kModeTop + 20, "mode", "class=\"row\"");
  for (const ModeSpan& span : s.modes) {
    const double x = c.x(span.t);
    const double w = c.x(span.end) - x;
    c.rect(x, kModeTop, w, kModeHeight, mode_colour(span.mode));
    const std::string name = span.mode.empty() ? "" : span.mode;
    // Names that do not fit their band are left to the timeline.
    if (static_cast<double>(name.size()) * 6.2 + 6 <= w) {
      c.text(x + w / 2, kModeTop + 19, name, "class=\"mode\"");
    }
  }
}

void draw_force(Canvas& c, const Session& s, double top, std::string_view name, bool right) {
  c.text(kLeft - 8, top + kForceHeight / 2, std::string(name), "class=\"row\"");
  c.text(kLeft - 8, top + kForceHeight / 2 + 14, "force 0-255", "class=\"unit\"");
  c.rect(kLeft, top, kWidth - kLeft - kRight, kForceHeight, "#fafafa", "stroke=\"#dddddd\"");
  const double bottom = top + kForceHeight;
  // Force 0 lies on the bottom edge and 255 lies 4 px below the top of the row.
  auto y = [&](int force) { return bottom - force / 255.0 * (kForceHeight - 4); };

  std::string points = num(kLeft) + "," + num(bottom);
  // Appended piece by piece, for the reason given at Canvas::attribute.
  auto point = [&points](double px, double py) {
    points.append(" ").append(num(px)).append(",").append(num(py));
  };
  int force = 0;
  std::optional<vds::TriggerState> shown;
  double last_label = -1e9;
  for (const PadSample& sample : s.pad) {
    const vds::TriggerState& trigger = right ? sample.state.right : sample.state.left;
    const double x = c.x(sample.t);
    const int next = trigger_force(trigger);
    if (next != force) {
      // Two points at the same x, old force then new, make a vertical step; without the first the
      // polygon would slope from the previous change.
      point(x, y(force));
      point(x, y(next));
      force = next;
    }
    // Compares the whole trigger state, since effects of equal force can differ. The state is
    // remembered even when its label finds no room, so a skipped label is not drawn late at a
    // later sample.
    if (!shown || *shown != trigger) {
      shown = trigger;
      const std::string label = trigger.mode == 0 ? "" : describe_effect(trigger);
      if (!label.empty() && x >= last_label && sample.t <= c.end()) {
        c.text(x + 2, top + 11, label, "class=\"effect\"");
        // Reserves the label's estimated width: "Rigid 0,50" has 10 characters, so the next label
        // must start at least 62 px further right.
        last_label = x + 6 + kCharWidth * static_cast<double>(label.size());
      }
    }
  }
  // Holds the last force to the right edge, then drops to the baseline, along which the polygon
  // closes back to its first point.
  point(c.x(c.end()), y(force));
  point(c.x(c.end()), bottom);
  c.add("<polygon points=\"" + points + "\" class=\"" + (right ? "right" : "left") + "\"/>");
}

void draw_light_bar(Canvas& c, const Session& s) {
  c.text(kLeft - 8, kBarTop + 17, "light bar", "class=\"row\"");
  c.rect(kLeft, kBarTop, kWidth - kLeft - kRight, kBarHeight, "#000000");
  for (std::size_t i = 0; i < s.pad.size(); ++i) {
    const PadSample& sample = s.pad[i];
    if (sample.state.bar != vds::BarControl::Host) continue;
    const double until = i + 1 < s.pad.size() ? s.pad[i + 1].t : s.end;
    // Without this skip, clamping would turn spans wholly outside the plot into 0.6 px slivers at
    // its edges.
    if (until <= 0 || sample.t >= s.end) continue;
    const double x = c.x(sample.t);
    // A hair wider than its span, so that neighbours meet without seams.
    c.rect(x, kBarTop, c.x(until) - x + 0.6, kBarHeight, screen_colour(sample.state.rgb));
  }
}

void draw_axis(Canvas& c) {
  c.add("<line x1=\"" + num(kLeft) + "\" y1=\"" + num(kAxisTop) + "\" x2=\"" +
        num(kWidth - kRight) + "\" y2=\"" + num(kAxisTop) + "\" class=\"axis\"/>");
  for (int t = 0; t <= static_cast<int>(c.end()); t += 5) {
    const double x = c.x(t);
    c.add("<line x1=\"" + num(x) + "\" y1=\"" + num(kAxisTop) + "\" x2=\"" + num(x) + "\" y2=\"" +
          num(kAxisTop + 5) + "\" class=\"axis\"/>");
    c.text(x, kAxisTop + 18, std::to_string(t) + " s", "class=\"tick\"");
  }
  c.text(kLeft - 14, kAxisTop + 18, "game time", "class=\"row\"");
}

void draw_legend(Canvas& c, const Session& s) {
  std::vector<std::string> seen;
  for (const ModeSpan& span : s.modes) {
    if (!span.mode.empty() && std::find(seen.begin(), seen.end(), span.mode) == seen.end()) {
      seen.push_back(span.mode);
    }
  }
  double x = kLeft;
  for (const std::string& mode : seen) {
    c.rect(x, kLegendTop, 14, 14, mode_colour(mode), "stroke=\"#999999\" stroke-width=\"0.5\"");
    c.text(x + 19, kLegendTop + 11, mode, "class=\"legend\"");
    // Swatch, gaps and estimated text width: MELEE takes 34 + 6.3 * 5 = 65.5 px.
    x += 34 + 6.3 * static_cast<double>(mode.size());
  }
}

}  // namespace

std::string render_svg(const Session& session, std::string_view title) {
  Canvas c(session.end);
  draw_steps(c, session);
  draw_modes(c, session);
  draw_force(c, session, kRightTop, "right trigger", true);
  draw_force(c, session, kLeftTop, "left trigger", false);
  draw_light_bar(c, session);
  draw_axis(c);
  draw_legend(c, session);

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) +
                    "\" height=\"" + num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " +
                    num(kHeight) + "\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
  svg +=
      "<style>"
      ".title{font-size:16px;font-weight:bold;fill:#222}"
      ".event{font-size:10.5px;fill:#333}"
      ".row{font-size:12px;fill:#222;text-anchor:end}"
      ".unit{font-size:9.5px;fill:#888;text-anchor:end}"
      ".mode{font-size:9.5px;fill:#222;text-anchor:middle}"
      ".effect{font-size:9px;fill:#444}"
      ".tick{font-size:10px;fill:#555;text-anchor:middle}"
      ".legend{font-size:10.5px;fill:#333}"
      ".step{stroke:#000;stroke-opacity:0.12;stroke-width:1}"
      ".axis{stroke:#555;stroke-width:1}"
      ".right{fill:#3b7dd8;fill-opacity:0.55;stroke:#1f5fb8;stroke-width:1.2}"
      ".left{fill:#e0793b;fill-opacity:0.55;stroke:#b85a1f;stroke-width:1.2}"
      "</style>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"16\" y=\"26\" class=\"title\">" + escape(title) + "</text>\n";
  svg += c.finish();
  svg += "</svg>\n";
  return svg;
}

}  // namespace session
