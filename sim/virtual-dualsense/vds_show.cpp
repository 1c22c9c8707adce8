// vds-show: prints a virtual pad's trace as readable changes of the pad's state, for people
// watching a demo. Usage: vds-show [--follow] <trace file>
//   --follow  keep reading as the trace grows (until interrupted)

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "trace.hpp"

namespace {

// Turns trace events into readable lines by comparing each report's state with the one kept from
// the report before, so events must arrive in file order. Reports of both programs update the same
// kept state, since they act on one pad.
class Printer {
 public:
  void print(const vds::TraceEvent& e) {
    // The first event printed becomes time zero: with a first t of 5000000, an event at 6500000 is
    // stamped 1.500 s.
    if (!start_) start_ = e.t_us;
    const double seconds = static_cast<double>(e.t_us - *start_) / 1e6;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f s  ", seconds);
    auto say = [&](const std::string& text) { std::cout << stamp << text << '\n'; };

    if (e.ev == "init") {
      say("virtual pad on " + e.get("bus") + ", product " + e.get("product") + ", process " +
          e.get("pid"));
    } else if (e.ev == "plug") {
      say("pad plugged in");
    } else if (e.ev == "unplug") {
      say("pad unplugged");
      // The pad loses its state when unplugged, so the next report is compared with the defaults
      // rather than with what was set before.
      state_ = vds::PadState{};
    } else if (e.ev == "open") {
      say("opened, handle " + e.get("h"));
    } else if (e.ev == "open_failed") {
      say("open failed: " + e.get("reason"));
    } else if (e.ev == "close") {
      say("closed handle " + e.get("h"));
    } else if (e.ev == "feature") {
      say("feature report " + e.get("id") + " read");
    } else if (e.ev == "reject") {
      say("report dropped: " + e.get("reason"));
    } else if (e.ev == "write_failed") {
      say("write failed: " + e.get("reason"));
    } else if (e.ev == "report") {
      // Another program's changes are told apart from those of the program under test.
      const std::string who = vds::from_other(e) ? "another program: " : "";
      // A report whose state cannot be read prints nothing and leaves the kept state as it was.
      if (const auto next = vds::state_of(e)) {
        changes(*next, [&](const std::string& text) { say(who + text); });
      }
    } else if (e.ev == "other_failed") {
      say("another program's file not understood: " + e.get("reason"));
    }
    // Flushed per event so that a follower sees it at once, even through a pipe.
    std::cout.flush();
  }

 private:
  // Changes to the player leds or the mic alone print nothing. The kept state is replaced last,
  // because every comparison needs the old one.
  template <typename Say>
  void changes(const vds::PadState& next, Say say) {
    if (next.bar != state_.bar) {
      if (next.bar == vds::BarControl::Host) say("light bar taken over");
      if (next.bar == vds::BarControl::Released) say("light bar released");
    }
    if (next.left != state_.left) say(vds::describe_trigger("left", next.left));
    if (next.right != state_.right) say(vds::describe_trigger("right", next.right));
    if (next.rgb != state_.rgb) say(vds::describe_rgb(next.rgb));
    state_ = next;
  }

  std::optional<std::uint64_t> start_;
  vds::PadState state_;
};

}  // namespace

int main(int argc, char** argv) {
  bool follow = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--follow") {
      follow = true;
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      // An unknown option or a second path empties the path, which leads to the usage text below.
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: vds-show [--follow] <trace file>\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  // When following, the trace may not exist yet, so opening is retried until it does.
  while (follow && !in.is_open()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    in.open(path, std::ios::binary);
  }
  if (!in.is_open()) {
    std::cerr << "vds-show: cannot open " << path << '\n';
    return 1;
  }
  Printer printer;
  std::string pending;
  for (;;) {
    std::string chunk;
    if (std::getline(in, chunk)) {
      // End of file here means the text had no line end yet. "t=5 ev=pl" is kept, and a later "ug"
      // with its line end completes "t=5 ev=plug".
      if (in.eof()) {
        pending += chunk;  // a line still being written
      } else {
        pending += chunk;
        if (auto event = vds::parse_trace_line(pending)) printer.print(*event);
        pending.clear();
        continue;
      }
    }
    // Without --follow, an unfinished last line is dropped unprinted.
    if (!follow) break;
    // The stream's end-of-file state would make every later getline fail, so it is cleared before
    // trying again.
    in.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
