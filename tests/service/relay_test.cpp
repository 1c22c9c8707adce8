#include "loop/relay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "fake_controller.hpp"
#include "log_capture.hpp"
#include "manual_clock.hpp"
#include "relay_seam.hpp"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using States = std::vector<PadState>;

const std::string kGunManual =
    "MODE=GUN_MANUAL\nSTIFFNESS=0.500000\nPULSE_RATE=0.000000\nHEALTH=0.500000\n"
    "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1";
const std::string kPulsing =
    "MODE=OFF\nSTIFFNESS=0\nPULSE_RATE=1.000000\nHEALTH=1.000000\nHEALTH_OVERPOWERED=0\n"
    "LEFT_TRIGGER_MODE=1";
const std::string kNoMode = "STIFFNESS=0\nHEALTH=1";

FileRead text(std::string content) {
  return FileRead(std::move(content));
}

TriggerState trigger(TriggerEffect effect, std::initializer_list<int> forces) {
  TriggerState state{effect, {}};
  std::size_t slot = 0;
  for (const int force : forces) state.forces[slot++] = static_cast<std::uint8_t>(force);
  return state;
}

LightBarState colour(int red, int green, int blue) {
  return {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
          static_cast<std::uint8_t>(blue), true};
}

// kGunManual from a pad nothing was set on: the left trigger's Rigid, the gun's click at
// 90 × 1.5, half health.
const PadState kGunState{trigger(TriggerEffect::Rigid, {0, 50}),
                         trigger(TriggerEffect::Pulse, {0, 135}), colour(55, 55, 0)};

// One look at a file last written at `modified` (in writes), as the status file reader gives it.
StatusRead look(std::string content, std::int64_t modified) {
  const std::uintmax_t size = content.size();
  return {FileRead(std::move(content)), FileStamp{modified, size}};
}

// A relay whose file reads follow a script (the last entry repeats), on a clock the test moves.
// A script of texts stands for a file written whenever its text changes; a script of looks gives
// each read's stamp as it is.
class ScriptedRelay {
 public:
  explicit ScriptedRelay(std::deque<FileRead> script = {})
      : relay(capture.log, pad, clock, [this] { return next(); }) {
    clock.set(Clock::TimePoint(1h));
    then(std::move(script));
  }

  void then(std::deque<FileRead> script) {
    script_.clear();
    for (FileRead& read : script) {
      if (read != last_text_) ++writes_;
      last_text_ = read;
      const std::optional<FileStamp> stamp =
          read.ok() ? std::optional(FileStamp{writes_, read.value().size()}) : std::nullopt;
      script_.push_back({std::move(read), stamp});
    }
  }
  void then(std::deque<StatusRead> script) { script_ = std::move(script); }
  void always(const std::string& content) { then({text(content)}); }
  // Lets an empty read that follows content be believed.
  void after_settle_time() { clock.advance(StatusReader::kEmptySettleTime); }

  // A wake `gap` after the last that reads the file (or not), then passes.
  void pass(std::chrono::milliseconds gap = 1ms, bool read = true) {
    clock.advance(gap);
    if (read) RelaySeam::refresh(relay, clock.now());
    RelaySeam::pass(relay, clock.now());
  }

  // The states handed over since the last take.
  States take_states() { return std::exchange(pad.states, {}); }

  LogCapture capture;
  FakeController pad;
  ManualClock clock;
  int reads = 0;
  // Time that goes by before each read, as when the relay is held between its wake's clock reading
  // and the read.
  std::chrono::milliseconds read_stall{0};

 private:
  StatusRead next() {
    ++reads;
    clock.advance(read_stall);
    StatusRead read = script_.front();
    if (script_.size() > 1) script_.pop_front();
    return read;
  }

  std::deque<StatusRead> script_;
  FileRead last_text_ = FileError{};
  std::int64_t writes_ = 0;

 public:
  Relay relay;
};

TEST(RelayPass, AGoodPassHandsOverTheWholeState) {
  ScriptedRelay r({text(kGunManual)});
  r.pass();
  EXPECT_EQ(r.take_states(), States{kGunState});
  EXPECT_EQ(r.relay.state(), kGunState);
  EXPECT_TRUE(r.capture.lines().empty());
  EXPECT_EQ(RelaySeam::pulse(r.relay), (PulseState{1.0, 1}));
}

TEST(RelayPass, AFileThatStaysEmptyTurnsTheTriggersOffOnly) {
  ScriptedRelay r({text(kPulsing)});
  r.pass();
  r.always("");
  r.pass();
  EXPECT_EQ(RelaySeam::reread_at(r.relay), r.clock.now() + StatusReader::kEmptySettleTime);
  r.after_settle_time();
  const PulseState pulse = RelaySeam::pulse(r.relay);
  const LightBarState shown = r.relay.state().light_bar;
  r.take_states();
  r.pass();
  EXPECT_EQ(
      r.take_states(),
      (States{{trigger(TriggerEffect::Off, {0, 50}), trigger(TriggerEffect::Off, {0}), shown}}));
  EXPECT_EQ(RelaySeam::reread_at(r.relay), std::nullopt);
  EXPECT_EQ(RelaySeam::pulse(r.relay), pulse);
  EXPECT_EQ(RelaySeam::next_color_change(r.relay, 1000ms), std::nullopt);
  EXPECT_TRUE(r.capture.lines().empty());
}

// The plug-in truncates, then writes: an empty read in between must not flick the triggers off,
// however long the writer is held up within the settle time.
TEST(RelayPass, AnEmptyReadAfterContentWaitsToBeBelieved) {
  ScriptedRelay r({text(kGunManual), text(kGunManual), text(""), text(""), text(kGunManual)});
  r.pass();
  r.pass();
  r.pass(StatusReader::kEmptySettleTime - 1ms);
  r.pass();
  EXPECT_EQ(r.take_states(), States(4, kGunState)) << "the last content stands";
  EXPECT_EQ(RelaySeam::reread_at(r.relay), std::nullopt)
      << "content again: the empty read is forgotten";
  EXPECT_EQ(r.reads, 5) << "new text is read twice, an empty file or the same text once";
}

// A read that raced a rewrite in place mixes the old text and the new: it is read again, and
// acted on only once two reads agree.
TEST(RelayPass, ATornReadIsNotActedOn) {
  const std::string torn = "MODE=GUN_MANUAL\nSTIFFNESS=0.5MODE=OFF\nSTIFFNESS=0\nPULSE_RATE=1.0";
  ScriptedRelay r({text(kGunManual), text(kGunManual), text(torn), text(kPulsing)});
  r.pass();
  r.take_states();
  r.pass();
  // The gun's click force stays behind in the right trigger's slot 1: OFF sets slot 0 only.
  EXPECT_EQ(r.take_states(), (States{{trigger(TriggerEffect::Off, {0, 50}),
                                      trigger(TriggerEffect::Off, {0, 135}), colour(0, 110, 0)}}));
  EXPECT_TRUE(r.capture.lines().empty()) << "no parse message for the torn text";
  EXPECT_EQ(r.reads, 5);
}

// A loaded machine slows the plug-in and the relay alike: the relay wakes on one rewrite's close
// and finds the next one truncated, or reads that never agree. However the reads fall, only the
// game's content reaches the pad; here for longer than an empty file takes to be believed.
TEST(RelayPass, ReadsThatRaceTheWriterUnderLoadNeverReachThePad) {
  const std::string torn = "MODE=GUN_MANUAL\nSTIFFNESS=0.5MODE=OFF\nSTIFFNESS=0\nPULSE_RATE=1.0";
  struct Case {
    const char* name;
    // The reads of the n-th wake.
    std::function<std::deque<StatusRead>(int n)> wake;
  };
  const Case cases[] = {
      {"every empty read is of another rewrite", [](int n) { return std::deque{look("", n)}; }},
      // Two writes within the file system's clock tick leave the stamp as it was: the content
      // read between tells.
      {"content read between empty reads of one stamp",
       [](int) {
         return std::deque{look(kPulsing, 1), look("", 1)};
       }},
      {"reads never agree",
       [&](int n) {
         std::deque<StatusRead> reads;
         for (std::size_t i = 0; i < 5; ++i) reads.push_back(look(torn.substr(0, 20 + 5 * i), n));
         return reads;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRelay r({text(kGunManual)});
    r.pass();
    for (int n = 1; n <= 30; ++n) {
      r.then(c.wake(n));
      r.pass(50ms);
    }
    const States states = r.take_states();
    EXPECT_EQ(std::count(states.begin(), states.end(), kGunState), 31)
        << "passes showed another state";
    EXPECT_EQ(r.capture.lines(), Lines{});
  }
}

// An empty file is believed by its own stamp: one that stays untouched for the settle time,
// whatever reads came between.
TEST(RelayPass, AnEmptyFileLeftAloneIsBelievedAfterTheSettleTime) {
  ScriptedRelay r({text(kGunManual)});
  r.pass();
  r.then(std::deque{look("", 7)});
  for (int n = 0; n < 20; ++n) r.pass(50ms);
  EXPECT_EQ(r.relay.state().right, trigger(TriggerEffect::Pulse, {0, 135}));
  r.pass(50ms);
  EXPECT_EQ(r.relay.state().right, trigger(TriggerEffect::Off, {0, 135}));
}

// The second runs from the read that found the file empty, not from the wake's clock reading.
TEST(RelayPass, AStallBeforeTheReadDoesNotShortenTheSettleTime) {
  ScriptedRelay r({text(kGunManual)});
  r.pass();
  r.then(std::deque{look("", 7)});
  r.read_stall = 1500ms;
  r.pass(50ms);
  r.read_stall = 0ms;
  r.pass(999ms);
  EXPECT_EQ(r.relay.state().right, trigger(TriggerEffect::Pulse, {0, 135}));
  r.pass(1ms);
  EXPECT_EQ(r.relay.state().right, trigger(TriggerEffect::Off, {0, 135}));
}

// The loop skips a pass when a read finds nothing new: refresh() must report every read that
// changes what passes go by, and only those.
TEST(RelayPass, RefreshTellsWhetherPassesGoBySomethingNew) {
  const FileRead gone = FileError{FileError::Kind::Missing, "it does not exist"};
  // New text is read twice (to confirm it), the same text, an empty or unreadable file once.
  ScriptedRelay r({text(kGunManual), text(kGunManual), text(kGunManual), text(kPulsing),
                   text(kPulsing), text(""), text(""), gone, gone, text(kPulsing)});
  struct Step {
    const char* read;
    bool settle_first;  // let an empty read be believed
    bool news;
  };
  const Step steps[] = {
      {"first content", false, true},     {"the same again", false, false},
      {"new content", false, true},       {"empty, not believed yet", false, false},
      {"empty, believed", true, true},    {"unreadable", false, true},
      {"unreadable again", false, false}, {"content back", false, true},
  };
  for (const Step& step : steps) {
    if (step.settle_first) r.after_settle_time();
    EXPECT_EQ(RelaySeam::refresh(r.relay, r.clock.now()), step.news) << step.read;
  }
  EXPECT_TRUE(r.pad.states.empty()) << "reading sets nothing";
}

TEST(RelayPass, AnEmptyFileFirstIsBelievedAtOnce) {
  ScriptedRelay r({text("")});
  r.pass();
  EXPECT_EQ(r.take_states(), (States{{trigger(TriggerEffect::Off, {0}),
                                      trigger(TriggerEffect::Off, {0}), LightBarState{}}}));
}

TEST(RelayPass, AFailingStatusIsLoggedOnceUntilAPassSucceeds) {
  ScriptedRelay r({text(kNoMode)});
  for (int pass = 0; pass < 5; ++pass) r.pass();
  EXPECT_EQ(r.take_states(), States(5, PadState{})) << "no light bar after a failed trigger step";
  r.always(kGunManual);
  r.pass();
  r.always(kNoMode);
  r.pass();
  r.pass();
  const Lines failure{"failed to handle controller: the status has no MODE",
                      "waiting for recovery..."};
  Lines expected = failure;
  expected.insert(expected.end(), failure.begin(), failure.end());
  EXPECT_EQ(r.capture.lines(), expected);
}

TEST(RelayPass, AnEmptyFileKeepsTheFailureState) {
  ScriptedRelay r({text(kNoMode)});
  r.pass();
  r.always("");
  r.pass();
  r.after_settle_time();
  r.pass();
  r.always(kNoMode);
  r.pass();
  EXPECT_EQ(r.capture.lines().size(), 2u) << "still logged once";
}

TEST(RelayPass, ParseMessagesComeOncePerDistinctContent) {
  ScriptedRelay r({text("MODE=OFF\ngarbage")});
  r.pass();
  r.pass();
  r.pass();
  r.always("MODE=OFF");
  r.pass();
  r.always("MODE=OFF\ngarbage");
  r.pass();
  const std::string message = "failed to parse input on line: 1, error: the line has no \"=\"";
  EXPECT_EQ(r.capture.lines(), (Lines{message, message}));
}

TEST(RelayPass, ALineEndAloneIsNotEmpty) {
  ScriptedRelay r({text("\n")});
  r.pass();
  EXPECT_EQ(
      r.capture.lines(),
      (Lines{"failed to parse input on line: 0, error: the line has no \"=\"",
             "failed to handle controller: the status has no MODE", "waiting for recovery..."}));
  EXPECT_EQ(r.take_states(), States{PadState{}});
}

TEST(RelayPass, WakesAdvanceThePulseAsAPassEveryMillisecondWould) {
  ScriptedRelay woken({text(kPulsing)});
  ScriptedRelay single({text(kPulsing)});
  for (const std::int64_t gap : {1, 7, 1, 120, 2500, 3, 1000}) {
    woken.pass(std::chrono::milliseconds(gap));
    for (std::int64_t pass = 0; pass < gap; ++pass) single.pass();
    EXPECT_EQ(RelaySeam::pulse(woken.relay), RelaySeam::pulse(single.relay));
    EXPECT_EQ(woken.relay.state(), single.relay.state());
  }
}

// Pulse wakes between file changes go by the last read: the file is not read, its content stands.
TEST(RelayPass, APassThatNeedNotReadGoesByTheLastRead) {
  ScriptedRelay r({text(kPulsing)});
  r.pass();
  r.always(kGunManual);
  r.take_states();
  r.pass(1ms, false);
  r.pass(1ms, false);
  EXPECT_EQ(r.reads, 2) << "the first read and the one that confirmed it";
  const PadState dark{trigger(TriggerEffect::Off, {0, 50}), trigger(TriggerEffect::Off, {0}),
                      colour(0, 0, 0)};
  EXPECT_EQ(r.take_states(), (States{dark, dark}));
  EXPECT_DOUBLE_EQ(RelaySeam::pulse(r.relay).position, 0.0012);
  r.pass();
  const PadState gun{trigger(TriggerEffect::Rigid, {0, 50}),
                     trigger(TriggerEffect::Pulse, {0, 135}), colour(55, 55, 0)};
  EXPECT_EQ(r.take_states(), States{gun}) << "read: the new content";
}

TEST(RelayPass, ASecondPassInTheSameMillisecondDoesNotAdvance) {
  ScriptedRelay r({text(kPulsing)});
  r.pass();
  r.pass();
  const PulseState pulse = RelaySeam::pulse(r.relay);
  r.pass(0ms);
  EXPECT_EQ(RelaySeam::pulse(r.relay), pulse);
  EXPECT_EQ(r.relay.state().light_bar, colour(0, 0, 0));
}

TEST(RelayPass, UnseenPassesOnlyAdvanceAfterAPassThatSetTheLightBar) {
  ScriptedRelay r({text(kNoMode)});
  r.pass();
  r.always(kPulsing);
  r.pass(500ms);  // the 499 passes before it failed like the first
  EXPECT_DOUBLE_EQ(RelaySeam::pulse(r.relay).position, 0.0004);

  r.always("");
  r.pass();  // not believed yet: goes by the last content, one step
  r.after_settle_time();
  r.pass();
  r.always(kPulsing);
  r.pass(500ms);  // nor do passes that found the file empty
  EXPECT_DOUBLE_EQ(RelaySeam::pulse(r.relay).position, 0.0012);
}

TEST(RelayPass, NextColourChange) {
  ScriptedRelay r({text(kPulsing)});
  EXPECT_EQ(RelaySeam::next_color_change(r.relay, 1000ms), std::nullopt) << "before any pass";
  r.pass();
  EXPECT_EQ(RelaySeam::next_color_change(r.relay, 1000ms), r.clock.now() + 23ms);
  r.always(kGunManual);  // no pulse
  r.pass();
  EXPECT_EQ(RelaySeam::next_color_change(r.relay, 1000ms), std::nullopt);
}

class RelayFile : public testing::Test {
 protected:
  RelayFile() : relay_(capture_.log, pad_, clock_, status_file_reader(path_)) {}

  void pass() {
    RelaySeam::refresh(relay_, clock_.now());
    RelaySeam::pass(relay_, clock_.now());
    clock_.advance(1ms);
  }

  LogCapture capture_;
  FakeController pad_;
  ManualClock clock_;
  std::filesystem::path path_ = capture_.folder / "inputs.dat";
  Relay relay_;
};

TEST_F(RelayFile, AFileThatGoesAwayKeepsTheEffectsAndIsLoggedOnceEachWay) {
  capture_.folder.write("inputs.dat", kGunManual);
  pass();
  std::filesystem::remove(path_);
  pad_.states.clear();
  pass();
  pass();
  EXPECT_EQ(pad_.states, States{}) << "nothing handed over: the pad keeps what it has";
  std::filesystem::create_directory(path_);
  pass();
  std::filesystem::remove(path_);
  capture_.folder.write("inputs.dat", kGunManual);
  pass();
  pass();
  EXPECT_EQ(pad_.states, States(2, kGunState));
  EXPECT_EQ(capture_.lines(),
            (Lines{"input file cannot be read (it does not exist), keeping the last effects",
                   "input file can be read again"}));
}

TEST_F(RelayFile, AFolderOrAHugeFileCannotBeRead) {
  std::filesystem::create_directory(path_);
  pass();
  std::filesystem::remove(path_);
  const std::string head = "MODE=OFF\nX=";
  capture_.folder.write("inputs.dat",
                        head + std::string(kMaxStatusFileSize - head.size() + 1, 'y'));
  pass();  // one byte over the limit: still unreadable, no second message
  capture_.folder.write("inputs.dat", head + std::string(kMaxStatusFileSize - head.size(), 'y'));
  pass();  // exactly the limit is read
  EXPECT_EQ(capture_.lines(),
            (Lines{"input file cannot be read (it is a folder), keeping the last effects",
                   "input file can be read again"}));
  EXPECT_EQ(pad_.states.back().light_bar, colour(0, 110, 0));
}

TEST_F(RelayFile, CrOnlyLineEnds) {
  capture_.folder.write("inputs.dat", "MODE=CANNON\rHEALTH=0\rLEFT_TRIGGER_MODE=0\r");
  pass();
  EXPECT_EQ(pad_.states,
            (States{{trigger(TriggerEffect::Off, {0}),
                     trigger(TriggerEffect::PulseA, {255, 200, 255}), colour(110, 0, 0)}}));
}

}  // namespace
