// session-view: a played session of the simulated game beside the virtual pad, for people.
//
//   session-view stamp FILE
//       passes standard input through to standard output line by line and appends each line to
//       FILE as "<microseconds> <line>": the game's console on the pad trace's clock.
//   session-view follow [--console FILE] TRACE
//       the live view of a pad trace as it grows: trigger changes as they come, the light bar
//       folded into steady colours and pulses. With --console (a stamped game console) the times
//       are game seconds.
//   session-view report --scenario FILE --frames FILE --console FILE [--pad TRACE] [--svg FILE]
//                       [--title TEXT]
//       prints the session's timeline, one row per game step, and draws its picture; without a
//       pad trace (a real pad) only the game's side.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "session.hpp"
#include "svg.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUsage =
    "usage: session-view stamp FILE\n"
    "       session-view follow [--console FILE] TRACE\n"
    "       session-view report --scenario FILE --frames FILE --console FILE [--pad TRACE]\n"
    "                           [--svg FILE] [--title TEXT]\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int stamp(const std::string& path) {
  std::ofstream out(path, std::ios::app);
  if (!out) {
    std::cerr << "session-view: cannot write " << path << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    out << vds::monotonic_us() << ' ' << line << '\n' << std::flush;
    std::cout << line << '\n' << std::flush;
  }
  return 0;
}

class LivePrinter {
 public:
  explicit LivePrinter(std::optional<std::int64_t> anchor) : anchor_(anchor) {}

  void print(const vds::TraceEvent& e) {
    if (!anchor_) anchor_ = static_cast<std::int64_t>(e.t_us);
    const double t = static_cast<double>(static_cast<std::int64_t>(e.t_us) - *anchor_) / 1e6;
    if (e.ev == "init") {
      say(t, "virtual pad on " + e.get("bus"));
    } else if (e.ev == "plug" || e.ev == "unplug") {
      say(t, e.ev == "plug" ? "pad plugged in" : "pad unplugged");
      if (e.ev == "unplug") state_ = vds::PadState{};
    } else if (e.ev == "open") {
      say(t, "opened by the relay");
    } else if (e.ev == "open_failed" || e.ev == "reject" || e.ev == "write_failed") {
      say(t, e.ev + ": " + e.get("reason"));
    } else if (e.ev == "close") {
      say(t, "closed by the relay");
    } else if (e.ev == "report") {
      if (const auto next = vds::state_of(e)) change(t, *next);
    }
    idle(t);
  }

  void idle(double t) {
    if (auto said = folder_.idle(t)) light_bar(t, *said);
  }

 private:
  void say(double t, const std::string& text) {
    std::printf("%8.2f s  %s\n", t, text.c_str());
    std::fflush(stdout);
  }

  // A pulse is known only after a swing or two: its line comes late and says since when.
  void light_bar(double now, const session::LightBarStatement& said) {
    char since[48] = "";
    if (now - said.t >= 0.5) std::snprintf(since, sizeof since, " (since %.2f s)", said.t);
    say(now, said.bar.describe() + since);
  }

  void change(double t, const vds::PadState& next) {
    if (next.bar != state_.bar) {
      if (next.bar == vds::BarControl::Host) say(t, "light bar taken over");
      if (next.bar == vds::BarControl::Released) say(t, "light bar released");
    }
    if (next.right != state_.right) say(t, "right trigger " + session::describe_effect(next.right));
    if (next.left != state_.left) say(t, "left trigger " + session::describe_effect(next.left));
    if (next.bar == vds::BarControl::Host && next.rgb != state_.rgb) {
      if (auto said = folder_.add(t, next.rgb)) light_bar(t, *said);
    }
    state_ = next;
  }

  std::optional<std::int64_t> anchor_;
  vds::PadState state_;
  session::LightBarFolder folder_;
};

int follow(const std::string& trace, const std::optional<std::string>& console) {
  // With a console, times are game seconds: nothing is shown before the game has started.
  std::optional<std::int64_t> anchor;
  while (console && !anchor) {
    if (auto text = read_whole(*console)) anchor = session::anchor_from_stamped_console(*text);
    if (!anchor) std::this_thread::sleep_for(50ms);
  }
  std::ifstream in(trace, std::ios::binary);
  while (!in.is_open()) {
    std::this_thread::sleep_for(100ms);
    in.open(trace, std::ios::binary);
  }
  LivePrinter printer(anchor);
  std::string pending;
  for (;;) {
    std::string chunk;
    if (std::getline(in, chunk)) {
      pending += chunk;
      if (in.eof()) continue;  // a line still being written
      if (auto event = vds::parse_trace_line(pending)) printer.print(*event);
      pending.clear();
      continue;
    }
    in.clear();
    if (anchor) {
      const auto now_us = static_cast<std::int64_t>(vds::monotonic_us());
      printer.idle(static_cast<double>(now_us - *anchor) / 1e6);
    }
    std::this_thread::sleep_for(100ms);
  }
}

int report(const std::map<std::string, std::string>& options) {
  for (const char* required : {"--scenario", "--frames", "--console"}) {
    if (!options.contains(required)) return usage();
  }
  try {
    const sim::Scenario scenario = sim::load_scenario(options.at("--scenario"));
    const auto frames_text = read_whole(options.at("--frames"));
    const auto console = read_whole(options.at("--console"));
    if (!frames_text || !console) {
      std::cerr << "session-view: cannot read the frame trace or the game's console\n";
      return 1;
    }
    const auto anchor = session::anchor_from_stamped_console(*console);
    if (!anchor) {
      std::cerr << "session-view: the game's console carries no stamped game time\n";
      return 1;
    }
    const session::Session played =
        session::build_session(scenario, sim::parse_trace(*frames_text),
                               options.contains("--pad") ? vds::read_trace(options.at("--pad"))
                                                         : std::vector<vds::TraceEvent>{},
                               *anchor);
    std::cout << session::format_timeline(session::timeline(played));
    if (auto svg = options.find("--svg"); svg != options.end()) {
      const auto title = options.contains("--title") ? options.at("--title") : "session";
      std::ofstream out(svg->second, std::ios::binary);
      out << session::render_svg(played, title);
      if (!out.flush()) {
        std::cerr << "session-view: cannot write " << svg->second << '\n';
        return 1;
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "session-view: " << error.what() << '\n';
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& command = args[0];
  if (command == "stamp" && args.size() == 2) return stamp(args[1]);

  std::map<std::string, std::string> options;
  std::vector<std::string> operands;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with("--")) {
      if (i + 1 == args.size()) return usage();
      options[args[i]] = args[i + 1];
      ++i;
    } else {
      operands.push_back(args[i]);
    }
  }
  if (command == "follow" && operands.size() == 1) {
    for (const auto& [name, value] : options) {
      if (name != "--console") return usage();
    }
    const auto console = options.contains("--console")
                             ? std::optional<std::string>(options.at("--console"))
                             : std::nullopt;
    return follow(operands[0], console);
  }
  if (command == "report" && operands.empty()) return report(options);
  return usage();
}
