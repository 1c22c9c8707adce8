/*
 * Runs the script and the simulated game by turns on a timeline counted in frames. The script runs
 * on its own ScriptContext until it waits; the on_wait hook then yields to the host, which logs
 * what the pass did and works out from the wait when to resume it. Script and host share the
 * FakeHost without a lock, since only one of them runs at a time. Each return from run goes
 * through finish, which writes the trace's end line.
 */
#include "game_driver.hpp"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "script_context.hpp"

namespace sim {
namespace {

// An empty file gives an empty text, which the trace tells apart from nullopt for a file that
// can't be opened. Binary mode keeps line ends as written.
std::optional<std::string> read_status_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

std::string hex64(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%016" PRIX64, value);
  return text;
}

std::string format_call(const NativeCall& call) {
  std::string text = hex64(call.hash) + " " + std::string(native_name(call.hash)) + "(";
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) text += ", ";
    text += hex64(call.args[i]);
  }
  return text + ") -> " + hex64(call.result);
}

class Driver {
 public:
  Driver(FakeHost& host, PluginLibrary& library, const Scenario& scenario,
         const DriveOptions& options, TraceWriter& trace, std::ostream& console)
      : host_(host),
        library_(library),
        scenario_(scenario),
        options_(options),
        trace_(trace),
        console_(console) {}

  int run() {
    host_.on_wait = [this](std::uint32_t) {
      // Runs on the script's context; the host side is parked meanwhile, so no lock.
      if (options_.time_passes && pass_started_) {
        pass_times_.push_back(std::chrono::steady_clock::now() - *pass_started_);
      }
      // The pass's time is taken before yielding and the clock restarts only once the host has
      // resumed the script, so the host's share of a frame isn't counted.
      ScriptContext::yield_to_host();
      pass_started_ = std::chrono::steady_clock::now();
    };
    host_.model.recording = options_.print_calls;
    trace_.comment("frame rate " + std::to_string(scenario_.frame_rate) + ", " +
                   std::to_string(scenario_.total_frames()) + " frames");
    if (!start_script()) return finish(2);
    const auto started = std::chrono::steady_clock::now();
    for (const ScenarioStep& step : scenario_.steps) {
      if (step.reload_scripts) {
        say("reloading scripts");
        unload();
        if (!start_script()) return finish(2);
      }
      // Replaces the whole state, so nothing changed in it during the last step carries over.
      host_.model.state = step.state;
      if (step.frames > 0) say("line " + std::to_string(step.line) + ": " + step.text);
      for (std::int64_t i = 0; i < step.frames; ++i) {
        // Each deadline counts from the start, not from the previous frame, so one late frame
        // doesn't push back the later ones: at 60 frames a second, frame 90 is due after 1.5 s.
        if (options_.real_time) {
          std::this_thread::sleep_until(
              started + std::chrono::nanoseconds(frame_ * 1'000'000'000 / scenario_.frame_rate));
        }
        run_frame();
        ++frame_;
      }
    }
    unload();
    return finish(0);
  }

 private:
  // Derived from the frame count and not the clock, so waits are measured alike at any real speed.
  // Multiplying first keeps rounding from adding up: at 60 frames a second, frame 1 is at 16666 us
  // and frame 3 at 50000.
  std::int64_t game_time_us() const { return frame_ * 1'000'000 / scenario_.frame_rate; }

  void say(const std::string& text) {
    console_ << std::fixed << std::setprecision(2) << std::setw(8)
             << static_cast<double>(frame_) / scenario_.frame_rate << " s  " << text << '\n';
    console_.flush();
  }

  // Loads the library and starts its registered script on a fresh context; an earlier script that
  // never returned stays parked in its own.
  bool start_script() {
    const std::size_t before = host_.registrations.size();
    library_.load();
    const auto& registrations = host_.registrations;
    std::string outcome = "no-entry";
    // Loading must add exactly one registration, and one with a script entry: a null entry is how
    // unregistering appears in the same list.
    if (registrations.size() == before + 1 && registrations.back().entry != nullptr) {
      outcome = registrations.back().module == library_.module() ? "ok" : "foreign-module";
    }
    trace_.registration(frame_, outcome);
    if (outcome != "ok") {
      console_ << "the plug-in did not register its script with its own module handle (" << outcome
               << ")\n";
      return false;
    }
    pass_started_.reset();  // a new script's first wait ends no pass
    contexts_.push_back(std::make_unique<ScriptContext>(registrations.back().entry));
    script_running_ = true;
    // Due at once, so a wait left over from the script before a reload doesn't hold back the new
    // one.
    resume_at_us_ = game_time_us();
    return true;
  }

  // Mirrors start_script but expects a null entry. The outcome goes to the trace alone and doesn't
  // change the exit status.
  void unload() {
    const std::size_t before = host_.registrations.size();
    library_.unload();
    const auto& registrations = host_.registrations;
    std::string outcome = "missing";
    if (registrations.size() == before + 1 && registrations.back().entry == nullptr) {
      outcome = registrations.back().module == library_.module() ? "ok" : "foreign-module";
    }
    trace_.unregistration(frame_, outcome);
  }

  void run_frame() {
    const std::size_t waits_before = host_.waits.size();
    // A wait of 20 ms made in frame 0 at 60 frames a second sets 20000 us; frame 1 at 16666 is too
    // early, and frame 2 at 33333 resumes the script.
    if (script_running_ && game_time_us() >= resume_at_us_) {
      script_running_ = contexts_.back()->resume();
      if (!script_running_) trace_.script_ended(frame_);
    }
    for (std::size_t i = waits_before; i < host_.waits.size(); ++i) {
      trace_.wait(frame_, host_.waits[i]);
      // A wait asks for no frame sooner than its time: a wait of 0 resumes in the next frame.
      resume_at_us_ = game_time_us() + std::int64_t{host_.waits[i]} * 1000;
    }
    // The model's notices and the host's faults pile up over the run, so the seen counters mark
    // where this frame's new ones begin.
    const auto& notices = host_.model.notices();
    for (; notices_seen_ < notices.size(); ++notices_seen_) {
      trace_.notice(frame_, notices[notices_seen_]);
      say("notice: " + notices[notices_seen_]);
    }
    for (; protocol_errors_seen_ < host_.protocol_errors.size(); ++protocol_errors_seen_) {
      say("native call protocol fault: " + host_.protocol_errors[protocol_errors_seen_]);
    }
    if (options_.print_calls) {
      for (const NativeCall& call : host_.model.calls()) {
        console_ << "frame " << frame_ << ": " << format_call(call) << '\n';
      }
    }
    host_.model.clear_calls();
    // Read after the script's turn, and also in frames where the script is still waiting.
    trace_.file(frame_, read_status_file(options_.status_file));
  }

  // "script passes: N, real time a pass: median M us, 99th percentile P us, longest L us".
  void report_pass_times() {
    if (pass_times_.empty()) return;
    std::vector<std::chrono::nanoseconds> sorted = pass_times_;
    std::sort(sorted.begin(), sorted.end());
    const auto us = [](std::chrono::nanoseconds time) {
      return std::chrono::duration<double, std::micro>(time).count();
    };
    // With 200 passes the median is index 100 of the sorted times and the 99th percentile index
    // 198. The divisions round down, so neither index reaches the size.
    console_ << std::fixed << std::setprecision(1) << "script passes: " << sorted.size()
             << ", real time a pass: median " << us(sorted[sorted.size() / 2])
             << " us, 99th percentile " << us(sorted[sorted.size() * 99 / 100]) << " us, longest "
             << us(sorted.back()) << " us\n";
  }

  int finish(int status) {
    if (options_.time_passes) report_pass_times();
    trace_.end(frame_, host_.waits.size(), host_.model.unknown_calls(),
               host_.protocol_errors.size());
    trace_.flush();
    console_.flush();
    return status;
  }

  FakeHost& host_;
  PluginLibrary& library_;
  const Scenario& scenario_;
  const DriveOptions& options_;
  TraceWriter& trace_;
  std::ostream& console_;
  // Grows by one with each script started; run_frame resumes only the last.
  std::vector<std::unique_ptr<ScriptContext>> contexts_;
  std::int64_t frame_ = 0;
  bool script_running_ = false;
  std::int64_t resume_at_us_ = 0;
  std::size_t notices_seen_ = 0;
  std::size_t protocol_errors_seen_ = 0;
  std::optional<std::chrono::steady_clock::time_point> pass_started_;
  std::vector<std::chrono::nanoseconds> pass_times_;
};

}  // namespace

int drive_game(FakeHost& host, PluginLibrary& library, const Scenario& scenario,
               const DriveOptions& options, TraceWriter& trace, std::ostream& console) {
  return Driver(host, library, scenario, options, trace, console).run();
}

}  // namespace sim
