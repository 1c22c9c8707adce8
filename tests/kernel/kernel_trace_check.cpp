// Checks the console of the kernel VM run: for every link and product, what the pad went through
// with the kernel's driver and padrelay on it; with --game-runs also the runs in which the real
// plug-in, in the stand-in host under Wine, started the relay itself (the Wine VM). Prints each
// failed expectation; exit status 1 when any failed.
// Usage: kernel_trace_check CONSOLE_LOG [--without-replug] [--game-runs]

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pad_report.hpp"
#include "trace.hpp"

namespace {

struct Run {
  std::vector<vds::TraceEvent> trace;
  std::vector<std::string> relay_output;
  std::vector<std::string> notes;  // the scenario's "@@ <run> ..." lines, without the run
};

int failures = 0;

void expect(bool holds, const std::string& run, const std::string& what) {
  if (holds) return;
  ++failures;
  std::printf("FAIL %s: %s\n", run.c_str(), what.c_str());
}

// The events between the mark `from` and the next mark; "" is the part before the first mark.
std::vector<vds::TraceEvent> section(const Run& run, const std::string& from) {
  std::vector<vds::TraceEvent> out;
  bool inside = from.empty();
  for (const vds::TraceEvent& event : run.trace) {
    if (event.ev == "mark") {
      inside = event.get("step") == from;
      continue;
    }
    if (inside) out.push_back(event);
  }
  return out;
}

std::optional<std::string> mark_field(const Run& run, const std::string& step,
                                      const std::string& key) {
  for (const vds::TraceEvent& event : run.trace) {
    if (event.ev == "mark" && event.get("step") == step) return event.find(key);
  }
  return std::nullopt;
}

// The kernel's driver reads pairing, firmware and calibration first when it binds the pad (over
// Bluetooth padrelay reads them again when it opens the pad).
bool starts_with_probe(const std::vector<vds::TraceEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& event : events) {
    if (event.ev == "feature" && ids.size() < 3) ids.push_back(event.get("id"));
  }
  return ids == std::vector<std::string>{"0x09", "0x20", "0x05"};
}

std::optional<vds::PadState> last_state(const std::vector<vds::TraceEvent>& events) {
  std::optional<vds::PadState> state;
  for (const auto& event : events) {
    if (auto s = vds::state_of(event)) state = s;
  }
  return state;
}

bool any_state(const std::vector<vds::TraceEvent>& events, vds::TriggerState right,
               std::array<std::uint8_t, 3> rgb) {
  for (const auto& event : events) {
    const auto s = vds::state_of(event);
    if (s && s->right == right && s->rgb == rgb && s->bar == vds::BarControl::Host) return true;
  }
  return false;
}

vds::TriggerState trigger(std::uint8_t mode, std::uint8_t p2) {
  vds::TriggerState t;
  t.mode = mode;
  t.params[1] = p2;
  return t;
}

bool said(const Run& run, const std::string& text) {
  for (const auto& line : run.relay_output) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The lines of padrelay's output that hold `text`, by their index.
std::vector<std::size_t> lines_saying(const Run& run, const std::string& text) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < run.relay_output.size(); ++i) {
    if (run.relay_output[i].find(text) != std::string::npos) found.push_back(i);
  }
  return found;
}

// Where the scenario marks one (the native relay's; Windows names no holders), a process named
// "steam" held the pad's hidraw node from before padrelay opened the pad until before the unplug:
// named once with its pid and Steam's setting, said gone at the next look (the loss, or at the
// latest the return), and nobody else named.
void check_holder(const std::string& name, const Run& run) {
  const auto pid = mark_field(run, "relay", "holder");
  if (!pid) return;
  const std::string who = "steam (pid " + *pid + ")";
  const auto named = lines_saying(run, "also holding the DualSense: " + who);
  const auto gone = lines_saying(run, "no longer holding the DualSense: " + who);
  const auto back = lines_saying(run, "DualSense reconnected");
  expect(named.size() == 1, name, "padrelay did not name the holder " + who + " exactly once");
  expect(lines_saying(run, "also holding the DualSense: ").size() == 1, name,
         "padrelay named a holder other than " + who);
  expect(said(run,
              "Steam: keep Steam Input on for this game (it brings the DualSense's buttons to "
              "the game); Steam sends no trigger effects, and padrelay puts its light bar back "
              "when Steam changes it"),
         name, "padrelay did not give its advice about Steam");
  expect(gone.size() == 1, name, "padrelay did not say once that " + who + " is gone");
  if (named.size() == 1 && gone.size() == 1 && !back.empty()) {
    expect(named[0] < gone[0] && gone[0] < back[0], name,
           "the holder was not named at the open and said gone by the pad's return");
  }
}

bool marked(const Run& run, const std::string& step) {
  for (const vds::TraceEvent& event : run.trace) {
    if (event.ev == "mark" && event.get("step") == step) return true;
  }
  return false;
}

// padrelay signs its reports: each carries a host timestamp of its own, not 0 (what the kernel's
// driver and Steam leave there) and not the one before it, so that the pad's echo tells them apart.
void check_signed(const std::string& name, const Run& run) {
  for (const std::string step : {"relay", "rewrite"}) {
    std::string before;
    for (const auto& event : section(run, step)) {
      if (event.ev != "report") continue;
      const std::string ts = event.get("ts");
      expect(!ts.empty() && ts != "0", name,
             "after " + step + ": a report of padrelay without its own timestamp");
      expect(ts != before, name,
             "after " + step + ": two reports of padrelay with timestamp " + ts);
      before = ts;
    }
  }
}

// Where the scenario marks it, the holder named steam set the light bar to Steam's blue over
// padrelay's green: padrelay puts its colour back within a couple of seconds with one report, and
// sends nothing more while nothing changes (the triggers kept their effects, so they stay alone).
void check_other_program(const std::string& name, const Run& run, std::array<std::uint8_t, 3> own) {
  if (!marked(run, "other")) return;
  const std::array<std::uint8_t, 3> blue = {0, 0, 255};
  const auto events = section(run, "other");
  std::optional<std::uint64_t> steam_at;
  std::vector<std::pair<std::uint64_t, vds::PadState>> after;
  for (const auto& event : events) {
    const auto state = vds::state_of(event);
    if (!state) continue;
    if (!steam_at) {
      if (state->rgb == blue && event.get("ts") == "0") steam_at = event.t_us;
      continue;
    }
    after.emplace_back(event.t_us, *state);
  }
  expect(steam_at.has_value(), name, "the pad did not take Steam's light-bar report");
  if (!steam_at) return;
  expect(after.size() == 1, name,
         "padrelay answered Steam's light bar with " + std::to_string(after.size()) +
             " reports, expected exactly one");
  if (after.empty()) return;
  const auto& [t, state] = after.front();
  expect(state.rgb == own && state.bar == vds::BarControl::Host, name,
         "padrelay's answer to Steam's light bar is not its own colour");
  expect(state.right == trigger(0x01, 190), name, "the triggers changed with the answer");
  expect(t - *steam_at <= 3'000'000, name,
         "padrelay's colour came back " + std::to_string((t - *steam_at) / 1000) +
             " ms after Steam's, expected within a couple of seconds");
}

void check(const std::string& name, const Run& run, bool replugged) {
  const bool usb = name.starts_with("usb:");
  const long long kernel_length = usb ? 63 : 78;  // the kernel pads USB reports to 63 bytes
  const long long relay_length = usb ? 48 : 78;
  const std::string probe_name = usb ? "63 bytes" : "78 bytes";
  constexpr std::uint8_t kOff = 0x05;
  constexpr std::uint8_t kRigid = 0x01;
  constexpr std::uint8_t kPulse = 0x02;
  const std::array<std::uint8_t, 3> green = {0, 110, 0};

  for (const auto& event : run.trace) {
    // A Bluetooth report whose sequence byte has a low nibble is in the other layout (byte 1 a
    // constant, no tag) that SDL's driver writes: under Wine's defaults SDL in winebus holds the
    // pad beside padrelay and sends reports of its own. padrelay's and the kernel's never have one.
    const bool sdls_layout = event.get("reason").ends_with("has a non-zero low nibble");
    expect(event.ev != "reject" || sdls_layout, name,
           "the pad dropped a report: " + event.get("reason"));
  }

  const auto probe = section(run, "");
  expect(!run.trace.empty() && run.trace.front().ev == "init", name, "the pad did not start");
  expect(starts_with_probe(probe), name,
         "the kernel's driver did not read pairing, firmware and calibration at probe");
  bool kernel_reported = false;
  for (const auto& event : probe) {
    if (event.ev == "report") {
      kernel_reported = true;
      expect(std::stoll(event.get("len")) == kernel_length, name,
             "a report of the kernel's driver is not " + probe_name);
    }
  }
  expect(kernel_reported, name, "the kernel's driver sent no report at probe");

  // A USB pad must get USB reports only, a Bluetooth pad Bluetooth ones (anything else is also
  // dropped by the pad, see above). After the replug the kernel's driver probes the pad again.
  for (const std::string step : {"relay", "rewrite", "other", "replug", "interrupt"}) {
    for (const auto& event : section(run, step)) {
      if (event.ev != "report") continue;
      const long long length = std::stoll(event.get("len"));
      expect(length == relay_length || (step == "replug" && length == kernel_length), name,
             "after " + step + ": a report of " + event.get("len") + " bytes, expected " +
                 std::to_string(relay_length) + " (the pad's own link)");
    }
  }
  expect(any_state(section(run, "relay"), trigger(kPulse, 135), green), name,
         "padrelay did not set GUN_MANUAL (right Pulse p2=135) with the green light bar");
  expect(any_state(section(run, "rewrite"), trigger(kRigid, 190), green), name,
         "the rewritten status file (LASSO_ATTACHED) did not reach the pad");

  if (replugged) {
    const auto replug = section(run, "replug");
    expect(!replug.empty() && replug.front().ev == "plug", name, "the pad was not made again");
    expect(starts_with_probe(replug), name, "the kernel's driver did not probe the pad again");
    const auto restored = last_state(replug);
    expect(restored && restored->right == trigger(kRigid, 190) &&
               restored->left == trigger(kRigid, 50) && restored->rgb == green &&
               restored->bar == vds::BarControl::Host,
           name, "the state was not restored after the reconnect");
    expect(said(run, "DualSense disconnected") && said(run, "DualSense reconnected"), name,
           "padrelay did not log the loss and the return of the pad");
  }
  check_holder(name, run);
  check_signed(name, run);
  check_other_program(name, run, green);

  const auto closing = last_state(section(run, "interrupt"));
  expect(closing && closing->right.mode == kOff && closing->left.mode == kOff &&
             closing->bar == vds::BarControl::Released,
         name, "after SIGINT the triggers are not both Off with the light bar released");
  expect(mark_field(run, "exit", "status") == "0", name, "padrelay did not exit with status 0");
}

// The runs in which the game started the relay (game:BUS:HOW): the native padrelay from the zip's
// layout (HOW "end": the host ends by itself, "kill": its Wine process is killed with SIGKILL), or
// padrelay.exe where the native one was removed ("exe"). The native relay drove the pad and ended
// soon after the host's end (kGameEndBound) with the pad clean; padrelay.exe was started and ended
// with the host (its time is printed, not bounded: Wine in the VM takes tens of seconds to start
// it); no process was left behind. The relay wakes for the game's end at once (a pidfd in its one
// wait: within milliseconds under this machine's Wine, sim.WineNativeRelay); in the VM, emulated
// without acceleration on a shared machine, closing the pad beside Wine's own teardown took up
// to 1.4 s. The bound stays far below the 10 s of a relay that could not find its game.
constexpr std::chrono::milliseconds kGameEndBound{5000};

constexpr const char* kGameRuns[] = {"game:usb:end", "game:usb:kill", "game:bluetooth:end",
                                     "game:bluetooth:kill", "game:usb:exe"};

void check_game(const std::string& name, const Run& run) {
  const bool usb = name.starts_with("game:usb:");
  const bool native = !name.ends_with(":exe");
  constexpr std::uint8_t kOff = 0x05;
  constexpr std::uint8_t kPulse = 0x02;
  const long long relay_length = usb ? 48 : 78;
  for (const auto& event : run.trace) {
    expect(event.ev != "reject", name, "the pad dropped a report: " + event.get("reason"));
  }
  // Reports after the host started are the relay's (the kernel's came at probe, before).
  for (const auto& event : section(run, "relay")) {
    if (event.ev != "report") continue;
    expect(std::stoll(event.get("len")) == relay_length, name,
           "a report of " + event.get("len") + " bytes, expected the pad's own link's");
  }
  // padrelay.exe under Wine in the VM takes longer to reach the pad than the scenario lasts.
  if (native) {
    bool revolver = false;
    for (const auto& event : section(run, "relay")) {
      const auto s = vds::state_of(event);
      revolver = revolver || (s && s->right == trigger(kPulse, 90));
    }
    expect(revolver, name, "the revolver's pulse (right Pulse p2=90) did not reach the pad");
  }
  const auto closing = last_state(section(run, "relay"));
  expect(!closing || (closing->right.mode == kOff && closing->left.mode == kOff &&
                      closing->bar == vds::BarControl::Released),
         name, "after the game's end the triggers are not both Off with the light bar released");
  expect(closing.has_value() || !native, name, "the relay sent the pad nothing");

  const std::string program =
      native ? "native padrelay, as the game runs under Wine" : "padrelay.exe";
  expect(said(run, "padrelay started in DualSense (" + program + "), to end with the game"), name,
         "the plug-in's log does not say it started the " + program);
  expect(said(run, native ? ", which holds padrelay.game), ends with it"
                          : "started by the game (process "),
         name, "the relay does not say the game started it");
  expect(said(run, "the game has ended"), name, "the relay does not say the game has ended");

  std::optional<long long> ended_after;
  bool none_left = false;
  for (const std::string& note : run.notes) {
    if (note.starts_with("relay ended ")) ended_after = std::stoll(note.substr(12));
    if (note == "processes left: none") none_left = true;
  }
  expect(ended_after.has_value(), name, "the relay did not end");
  if (ended_after) {
    std::printf("%s: the relay ended %lld ms after the host\n", name.c_str(), *ended_after);
    expect(*ended_after <= kGameEndBound.count() || !native, name,
           "the relay ended " + std::to_string(*ended_after) + " ms after the host, not within " +
               std::to_string(kGameEndBound.count()) + " ms");
  }
  expect(none_left, name, "a relay or host process was left behind");
}

}  // namespace

int main(int argc, char** argv) {
  // --without-replug: the scenario leaves out the unplug and replug (the Wine VM, whose HID stack
  // loses a pad that comes back). --game-runs: the game's own runs follow (the Wine VM).
  bool replugged = true;
  bool game_runs = false;
  bool understood = argc >= 2;
  for (int i = 2; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--without-replug") {
      replugged = false;
    } else if (flag == "--game-runs") {
      game_runs = true;
    } else {
      understood = false;
    }
  }
  if (!understood) {
    std::fprintf(stderr,
                 "usage: kernel_trace_check CONSOLE_LOG [--without-replug] [--game-runs]\n");
    return 2;
  }
  std::ifstream console(argv[1]);
  std::map<std::string, Run> runs;
  bool done = false;
  std::string line;
  while (std::getline(console, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "@T <run> <trace line>", "@R <run> <padrelay line>", "@@ <note>"; the firmware's terminal
    // codes may come before the first one.
    const std::size_t tag = line.find('@');
    if (tag == std::string::npos) continue;
    line.erase(0, tag);
    if (line.starts_with("@@ ")) {
      std::printf("%s\n", line.c_str());
      if (line == "@@ done") done = true;
      if (line.starts_with("@@ game:")) {
        const std::size_t blank = line.find(' ', 3);
        if (blank != std::string::npos) {
          runs[line.substr(3, blank - 3)].notes.push_back(line.substr(blank + 1));
        }
      }
      continue;
    }
    if (line.size() < 4 || (!line.starts_with("@T ") && !line.starts_with("@R "))) continue;
    const std::size_t blank = line.find(' ', 3);
    if (blank == std::string::npos) continue;
    Run& run = runs[line.substr(3, blank - 3)];
    const std::string rest = line.substr(blank + 1);
    if (line[1] == 'R') {
      run.relay_output.push_back(rest);
    } else if (auto event = vds::parse_trace_line(rest)) {
      run.trace.push_back(*event);
    }
  }
  expect(done, "VM", "the scenario did not run to its end");
  for (const std::string name :
       {"usb:0x0ce6", "bluetooth:0x0ce6", "usb:0x0df2", "bluetooth:0x0df2"}) {
    const auto found = runs.find(name);
    expect(found != runs.end(), name, "no output");
    if (found != runs.end()) check(name, found->second, replugged);
  }
  if (game_runs) {
    for (const std::string name : kGameRuns) {
      const auto found = runs.find(name);
      expect(found != runs.end() && !found->second.trace.empty(), name, "no output");
      if (found != runs.end()) check_game(name, found->second);
    }
  }
  if (failures == 0) std::printf("all runs passed\n");
  return failures == 0 ? 0 : 1;
}
