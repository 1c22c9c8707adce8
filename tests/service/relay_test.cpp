#include "relay.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <utility>

#include "fake_controller.hpp"
#include "log_capture.hpp"

namespace {

using Calls = std::vector<std::string>;
using Lines = std::vector<std::string>;

const std::string kGunManual =
    "MODE=GUN_MANUAL\nSTIFFNESS=0.500000\nPULSE_RATE=0.000000\nHEALTH=0.500000\n"
    "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1";
const std::string kPulsing =
    "MODE=OFF\nSTIFFNESS=0\nPULSE_RATE=1.000000\nHEALTH=1.000000\nHEALTH_OVERPOWERED=0\n"
    "LEFT_TRIGGER_MODE=1";
const std::string kNoMode = "STIFFNESS=0\nHEALTH=1";

FileRead text(std::string content) {
  return FileRead{true, std::move(content), {}};
}

// A relay whose file reads follow a script; the last entry repeats.
class ScriptedRelay {
 public:
  explicit ScriptedRelay(std::deque<FileRead> script = {})
      : script_(std::move(script)),
        relay(
            capture.log, pad, [this] { return next(); }, [this] { return now; }) {}

  void then(std::deque<FileRead> script) { script_ = std::move(script); }
  void always(const std::string& content) { then({text(content)}); }
  // Lets an empty read that follows content be believed.
  void after_settle_time() { now += Relay::kEmptySettleTime; }

  // The calls made since the last take.
  Calls take_calls() { return std::exchange(pad.calls, {}); }

  LogCapture capture;
  FakeController pad;
  int reads = 0;
  Relay::Clock::time_point now;

 private:
  FileRead next() {
    ++reads;
    FileRead read = script_.front();
    if (script_.size() > 1) script_.pop_front();
    return read;
  }

  std::deque<FileRead> script_;

 public:
  Relay relay;
};

TEST(RelayPass, AGoodPassSetsTriggersThenColour) {
  ScriptedRelay r({text(kGunManual)});
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(), (Calls{"L Rigid", "L[1]=50", "R Pulse", "R[1]=135", "color 55,55,0"}));
  EXPECT_EQ(r.pad.commits, 1) << "the pass reaches the pad as one change";
  EXPECT_TRUE(r.pad.all_committed());
  EXPECT_TRUE(r.capture.lines().empty());
  EXPECT_EQ(r.relay.pulse(), (PulseState{1.0, 1}));
}

TEST(RelayPass, AFileThatStaysEmptyResetsTheTriggersOnly) {
  ScriptedRelay r({text(kPulsing)});
  r.relay.pass(1);
  r.always("");
  r.relay.pass(1);
  EXPECT_EQ(r.relay.reread_at(), r.now + Relay::kEmptySettleTime);
  r.after_settle_time();
  const PulseState pulse = r.relay.pulse();
  r.take_calls();
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(), (Calls{"L Off", "L[0]=0", "R Off", "R[0]=0"}));
  EXPECT_TRUE(r.pad.all_committed());
  EXPECT_EQ(r.relay.reread_at(), std::nullopt);
  EXPECT_EQ(r.relay.pulse(), pulse);
  EXPECT_EQ(r.relay.passes_until_color_change(1000), std::nullopt);
  EXPECT_TRUE(r.capture.lines().empty());
}

// The plug-in truncates, then writes: an empty read in between must not flick the triggers off,
// however long the writer is held up within the settle time.
TEST(RelayPass, AnEmptyReadAfterContentWaitsToBeBelieved) {
  ScriptedRelay r({text(kGunManual), text(kGunManual), text(""), text(""), text(kGunManual)});
  const Calls gun{"L Rigid", "L[1]=50", "R Pulse", "R[1]=135", "color 55,55,0"};
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(), gun);
  r.relay.pass(1);
  r.now += Relay::kEmptySettleTime - std::chrono::milliseconds(1);
  r.relay.pass(1);
  Calls twice = gun;
  twice.insert(twice.end(), gun.begin(), gun.end());
  EXPECT_EQ(r.take_calls(), twice) << "the last content stands";
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(), gun);
  EXPECT_EQ(r.relay.reread_at(), std::nullopt) << "content again: the empty read is forgotten";
  EXPECT_EQ(r.reads, 5) << "new text is read twice, an empty file or the same text once";
}

// A read that raced a rewrite in place mixes the old text and the new: it is read again, and
// acted on only once two reads agree.
TEST(RelayPass, ATornReadIsNotActedOn) {
  const std::string torn = "MODE=GUN_MANUAL\nSTIFFNESS=0.5MODE=OFF\nSTIFFNESS=0\nPULSE_RATE=1.0";
  ScriptedRelay r({text(kGunManual), text(kGunManual), text(torn), text(kPulsing)});
  r.relay.pass(1);
  r.take_calls();
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(),
            (Calls{"L Rigid", "L[1]=50", "L Off", "L[0]=0", "R Off", "R[0]=0", "color 0,110,0"}));
  EXPECT_TRUE(r.capture.lines().empty()) << "no parse message for the torn text";
  EXPECT_EQ(r.reads, 5);
}

// The loop skips a pass when a read finds nothing new: refresh() must report every read that
// changes what passes go by, and only those.
TEST(RelayPass, RefreshTellsWhetherPassesGoBySomethingNew) {
  const FileRead gone{false, {}, "it does not exist"};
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
    EXPECT_EQ(r.relay.refresh(), step.news) << step.read;
  }
  EXPECT_TRUE(r.pad.calls.empty()) << "reading sets nothing";
}

TEST(RelayPass, AnEmptyFileFirstIsBelievedAtOnce) {
  ScriptedRelay r({text("")});
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(), (Calls{"L Off", "L[0]=0", "R Off", "R[0]=0"}));
}

TEST(RelayPass, AFailingControllerStepIsLoggedOnceUntilAPassSucceeds) {
  ScriptedRelay r({text(kNoMode)});
  for (int pass = 0; pass < 5; ++pass) r.relay.pass(1);
  EXPECT_TRUE(r.relay.exception_logged());
  EXPECT_EQ(r.take_calls(), Calls{}) << "no light bar after a failed trigger step";
  r.always(kGunManual);
  r.relay.pass(1);
  EXPECT_FALSE(r.relay.exception_logged());
  r.always(kNoMode);
  r.relay.pass(1);
  r.relay.pass(1);
  const Lines failure{"failed to handle controller: the status has no MODE",
                      "waiting for recovery..."};
  Lines expected = failure;
  expected.insert(expected.end(), failure.begin(), failure.end());
  EXPECT_EQ(r.capture.lines(), expected);
}

TEST(RelayPass, AnEmptyFileKeepsTheFailureState) {
  ScriptedRelay r({text(kNoMode)});
  r.relay.pass(1);
  r.always("");
  r.relay.pass(1);
  r.after_settle_time();
  r.relay.pass(1);
  EXPECT_TRUE(r.relay.exception_logged());
  r.always(kNoMode);
  r.relay.pass(1);
  EXPECT_EQ(r.capture.lines().size(), 2u) << "still logged once";
}

TEST(RelayPass, AResetThatFailsIsLoggedLikeAFailedStep) {
  ScriptedRelay r({text("")});
  r.pad.fail_effect_ = true;
  r.relay.pass(1);
  r.relay.pass(1);
  EXPECT_TRUE(r.relay.exception_logged());
  EXPECT_EQ(r.capture.lines(),
            (Lines{"failed to handle controller: pad gone", "waiting for recovery..."}));
}

TEST(RelayPass, ALightBarFailureKeepsThePulse) {
  ScriptedRelay r({text(kPulsing)});
  r.pad.fail_color_ = true;
  r.relay.pass(1);
  EXPECT_TRUE(r.pad.all_committed()) << "the triggers set before the failure are in force";
  r.relay.pass(1);
  EXPECT_EQ(r.relay.pulse(), (PulseState{0.0, 1}));
  EXPECT_EQ(r.capture.lines(),
            (Lines{"failed to handle controller: pad gone", "waiting for recovery..."}));
  r.pad.fail_color_ = false;
  r.relay.pass(1);
  EXPECT_DOUBLE_EQ(r.relay.pulse().position, 0.0004);
}

TEST(RelayPass, ParseMessagesComeOncePerDistinctContent) {
  ScriptedRelay r({text("MODE=OFF\ngarbage")});
  r.relay.pass(1);
  r.relay.pass(1);
  r.relay.pass(1);
  r.always("MODE=OFF");
  r.relay.pass(1);
  r.always("MODE=OFF\ngarbage");
  r.relay.pass(1);
  const std::string message = "failed to parse input on line: 1, error: the line has no \"=\"";
  EXPECT_EQ(r.capture.lines(), (Lines{message, message}));
}

TEST(RelayPass, ALineEndAloneIsNotEmpty) {
  ScriptedRelay r({text("\n")});
  r.relay.pass(1);
  EXPECT_EQ(
      r.capture.lines(),
      (Lines{"failed to parse input on line: 0, error: the line has no \"=\"",
             "failed to handle controller: the status has no MODE", "waiting for recovery..."}));
  EXPECT_EQ(r.take_calls(), Calls{});
}

TEST(RelayPass, ElapsedPassesAdvanceThePulseAsSinglePassesWould) {
  ScriptedRelay stepped({text(kPulsing)});
  ScriptedRelay single({text(kPulsing)});
  const std::int64_t wakes[] = {1, 7, 1, 120, 2500, 3, 1000};
  for (const std::int64_t passes : wakes) {
    stepped.relay.pass(passes);
    for (std::int64_t pass = 0; pass < passes; ++pass) single.relay.pass(1);
    EXPECT_EQ(stepped.relay.pulse(), single.relay.pulse());
    EXPECT_EQ(stepped.pad.calls.back(), single.pad.calls.back());
  }
}

// Pulse wakes between file changes go by the last read: the file is not read, its content stands.
TEST(RelayPass, APassThatNeedNotReadGoesByTheLastRead) {
  ScriptedRelay r({text(kPulsing)});
  r.relay.pass(1);
  r.always(kGunManual);
  r.take_calls();
  r.relay.pass(1, false);
  r.relay.pass(1, false);
  EXPECT_EQ(r.reads, 2) << "the first read and the one that confirmed it";
  EXPECT_EQ(r.take_calls(),
            (Calls{"L Rigid", "L[1]=50", "L Off", "L[0]=0", "R Off", "R[0]=0", "color 0,0,0",
                   "L Rigid", "L[1]=50", "L Off", "L[0]=0", "R Off", "R[0]=0", "color 0,0,0"}));
  EXPECT_DOUBLE_EQ(r.relay.pulse().position, 0.0012);
  r.relay.pass(1);
  EXPECT_EQ(r.take_calls(), (Calls{"L Rigid", "L[1]=50", "R Pulse", "R[1]=135", "color 55,55,0"}))
      << "read: the new content";
}

TEST(RelayPass, NoElapsedPassReappliesWithoutAdvancing) {
  ScriptedRelay r({text(kPulsing)});
  r.relay.pass(1);
  r.relay.pass(1);
  const PulseState pulse = r.relay.pulse();
  r.take_calls();
  r.relay.pass(0);
  EXPECT_EQ(r.relay.pulse(), pulse);
  EXPECT_EQ(r.take_calls().back(), "color 0,0,0");
}

TEST(RelayPass, UnseenPassesOnlyAdvanceAfterAPassThatSetTheLightBar) {
  ScriptedRelay r({text(kNoMode)});
  r.relay.pass(1);
  r.always(kPulsing);
  r.relay.pass(500);  // the 499 passes before it failed like the first
  EXPECT_DOUBLE_EQ(r.relay.pulse().position, 0.0004);

  r.always("");
  r.relay.pass(1);  // not believed yet: goes by the last content, one step
  r.after_settle_time();
  r.relay.pass(1);
  r.always(kPulsing);
  r.relay.pass(500);  // nor do passes that found the file empty
  EXPECT_DOUBLE_EQ(r.relay.pulse().position, 0.0012);
}

TEST(RelayPass, NextColourChange) {
  ScriptedRelay r({text(kPulsing)});
  EXPECT_EQ(r.relay.passes_until_color_change(1000), std::nullopt) << "before any pass";
  r.relay.pass(1);
  EXPECT_EQ(r.relay.passes_until_color_change(1000), 23);
  r.always(kGunManual);  // no pulse
  r.relay.pass(1);
  EXPECT_EQ(r.relay.passes_until_color_change(1000), std::nullopt);
}

class RelayFile : public testing::Test {
 protected:
  RelayFile() : relay_(capture_.log, pad_, status_file_reader(path_.string())) {}

  LogCapture capture_;
  FakeController pad_;
  std::filesystem::path path_ = capture_.folder / "inputs.dat";
  Relay relay_;
};

TEST_F(RelayFile, AFileThatGoesAwayKeepsTheEffectsAndIsLoggedOnceEachWay) {
  capture_.folder.write("inputs.dat", kGunManual);
  relay_.pass(1);
  std::filesystem::remove(path_);
  pad_.calls.clear();
  relay_.pass(1);
  relay_.pass(1);
  EXPECT_EQ(pad_.calls, Calls{}) << "no reset, no colour";
  std::filesystem::create_directory(path_);
  relay_.pass(1);
  std::filesystem::remove(path_);
  capture_.folder.write("inputs.dat", kGunManual);
  relay_.pass(1);
  relay_.pass(1);
  EXPECT_EQ(pad_.calls.size(), 10u);
  EXPECT_EQ(capture_.lines(),
            (Lines{"input file cannot be read (it does not exist), keeping the last effects",
                   "input file can be read again"}));
}

TEST_F(RelayFile, AFolderOrAHugeFileCannotBeRead) {
  std::filesystem::create_directory(path_);
  relay_.pass(1);
  std::filesystem::remove(path_);
  const std::string head = "MODE=OFF\nX=";
  capture_.folder.write("inputs.dat",
                        head + std::string(kMaxStatusFileSize - head.size() + 1, 'y'));
  relay_.pass(1);  // one byte over the limit: still unreadable, no second message
  capture_.folder.write("inputs.dat", head + std::string(kMaxStatusFileSize - head.size(), 'y'));
  relay_.pass(1);  // exactly the limit is read
  EXPECT_EQ(capture_.lines(),
            (Lines{"input file cannot be read (it is a folder), keeping the last effects",
                   "input file can be read again"}));
  EXPECT_EQ(pad_.calls.back(), "color 0,110,0");
}

TEST_F(RelayFile, CrOnlyLineEnds) {
  capture_.folder.write("inputs.dat", "MODE=CANNON\rHEALTH=0\rLEFT_TRIGGER_MODE=0\r");
  relay_.pass(1);
  EXPECT_EQ(pad_.calls, (Calls{"L Off", "L[0]=0", "R PulseA", "R[0]=255", "R[1]=200", "R[2]=255",
                               "color 110,0,0"}));
}

}  // namespace
