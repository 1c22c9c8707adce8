// The plug-in's spine: library entry, one frame pass, the failure handler, the start of the script
// and ScriptMain itself (with a restart by the host).

#include <unistd.h>
#include <chrono>
#include <stdexcept>

#include "core/frame_loop.hpp"
#include "core/script_main.hpp"
#include "host/player_character.hpp"
#include "platform/clocks.hpp"
#include "plugin_fixture.hpp"
#include "status/status_record.hpp"

namespace plugin_test {
namespace {

using hapticfeed::statusRecord;

const std::string kNotice = "Fatal: invalid stoi argument, check the logs for more info.";

struct EntryCase {
  std::uint32_t reason;
  bool registers;
  bool unregisters;
};

class LibraryEntryTest : public PluginTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(LibraryEntryTest, RegistersOnLoadUnregistersOnUnloadAndTouchesNothingElse) {
  const EntryCase& c = GetParam();
  int module = 0;
  EXPECT_EQ(onLibraryEntry(&module, c.reason), 1);
  const auto& registrations = sim::host().registrations;
  if (c.registers || c.unregisters) {
    ASSERT_EQ(registrations.size(), 1U);
    EXPECT_EQ(registrations[0].module, &module);
    EXPECT_EQ(registrations[0].entry, c.registers ? &ScriptMain : nullptr);
  } else {
    EXPECT_TRUE(registrations.empty());
  }
  EXPECT_TRUE(sim::host().model.calls().empty());
  EXPECT_TRUE(sim::host().waits.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

INSTANTIATE_TEST_SUITE_P(Reasons, LibraryEntryTest,
                         ::testing::Values(EntryCase{1, true, false}, EntryCase{0, false, true},
                                           EntryCase{2, false, false}, EntryCase{3, false, false}));

class FramePassTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::filesystem::create_directory("DualSense");
    std::filesystem::create_directory("Tallowmere");
  }
};

TEST_F(FramePassTest, RefreshesTheCharacterFirstThenWritesTheStatusFile) {
  game().weapon_in_hand = 0x169F59F7;  // revolver
  game().aiming = true;
  game().weapon_wear = 0.25F;
  game().character = {
      .handle = 0x1777, .health = 75, .max_health = 150, .stamina = 60.0F, .max_stamina = 120.0F};
  runFramePass();
  EXPECT_EQ(trace().front(), "096275889B8E0EE0()");
  EXPECT_EQ(hapticfeed::playerCharacter(), 0x1777U);
  EXPECT_EQ(readFile("DualSense/inputs.dat"),
            "MODE=GUN_COCK\nSTIFFNESS=0.250000\nPULSE_RATE=0.500000\nHEALTH=0.500000\n"
            "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1");
  EXPECT_TRUE(logMessages().empty());
  EXPECT_TRUE(sim::host().waits.empty()) << "the closing scriptWait(0) belongs to ScriptMain";
  EXPECT_TRUE(sim::host().protocol_errors.empty());
}

TEST_F(FramePassTest, GameAnswersThatAreNotNumbersNeverReachTheFile) {
  game().weapon_in_hand = 0x169F59F7;
  game().weapon_wear = std::numeric_limits<float>::quiet_NaN();
  game().character.max_health = 0;
  game().character.max_stamina = 0.0F;
  runFramePass();
  EXPECT_EQ(readFile("DualSense/inputs.dat"),
            "MODE=GUN_MANUAL\nSTIFFNESS=0.000000\nPULSE_RATE=0.000000\nHEALTH=1.000000\n"
            "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1");
}

TEST_F(FramePassTest, NonNumericSettingFailsEveryPassTheSameWay) {
  setSetting("WeaponDegregationStiffness", "on");
  writeFile("DualSense/inputs.dat", "last good text");
  for (int pass = 0; pass < 3; ++pass) {
    game().character.handle = 0x1100U + static_cast<std::uint32_t>(pass);
    clearCalls();
    runFramePass();
    EXPECT_EQ(hapticfeed::playerCharacter(), 0x1100U + static_cast<std::uint32_t>(pass));
    // The notice's four natives, in order, after the classifier's.
    const std::vector<sim::NativeCall>& calls = sim::host().model.calls();
    ASSERT_GE(calls.size(), 4U);
    const sim::NativeCall& make = calls[calls.size() - 4];
    EXPECT_EQ(make.hash, hapticfeed::natives::kMakeText);
    ASSERT_EQ(make.args.size(), 3U);
    EXPECT_EQ(make.args[0], 10U);
    EXPECT_STREQ(reinterpret_cast<const char*>(make.args[1]), "LITERAL_STRING");
    EXPECT_EQ(callText(calls[calls.size() - 3]).substr(0, 16), "FA233F8FE190514C");
    EXPECT_EQ(calls[calls.size() - 3].args, std::vector<std::uint64_t>{make.result});
    EXPECT_EQ(callText(calls[calls.size() - 2]), "E9990552DEC71600()");
    EXPECT_EQ(callText(calls[calls.size() - 1]), "DFF0D417277B41F8()");
    // No vital sign was taken: the classifier's chain ends the pass.
    for (const sim::NativeCall& call : calls)
      EXPECT_NE(call.hash, hapticfeed::natives::kPlayerDead);
  }
  // On screen every pass; in the log once while it repeats (the count follows within a minute).
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"Something wrong happened", kNotice}));
  EXPECT_EQ(sim::host().model.notices(), std::vector<std::string>(3, kNotice));
  EXPECT_EQ(readFile("DualSense/inputs.dat"), "last good text");
}

TEST_F(FramePassTest, FailingVitalSignsKeepTheClassifiersStores) {
  setSetting("StaminaIndication", "x");
  game().weapon_in_hand = 0x169F59F7;
  game().weapon_wear = 0.5F;
  statusRecord().pulseRate = 0.9F;
  runFramePass();
  EXPECT_STREQ(hapticfeed::statusRecord().mode, "GUN_MANUAL");
  EXPECT_EQ(hapticfeed::statusRecord().stiffness, 0.5F);
  EXPECT_EQ(hapticfeed::statusRecord().health, 1.0F);  // 100 of 100
  EXPECT_EQ(hapticfeed::statusRecord().pulseRate, 0.9F);
  EXPECT_FALSE(std::filesystem::exists("DualSense/inputs.dat"));
}

std::chrono::steady_clock::time_point failureClock{};
std::chrono::steady_clock::time_point readFailureClock() {
  return failureClock;
}

// A failure that repeats every frame: logged when it starts, counted at most once a minute while it
// lasts, and closed when a pass completes; another failure starts anew.
TEST_F(FramePassTest, RepeatedFailureIsLoggedAtItsStartOnceAMinuteAndAtItsEnd) {
  hapticfeed::setSteadyClock(&readFailureClock);
  const auto passesAfter = [](int passes, std::chrono::milliseconds step) {
    for (int pass = 0; pass < passes; ++pass) {
      failureClock += step;
      runFramePass();
    }
  };
  const std::string outOfRange = "Fatal: stoi argument out of range, check the logs for more info.";
  // A minute in control without a relay would add its notice to the failures' own.
  setSetting("LinkNotices", "0");
  setSetting("WeaponDegregationStiffness", "on");
  passesAfter(1, std::chrono::milliseconds(16));
  passesAfter(3000, std::chrono::milliseconds(16));  // 48 s: nothing more
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"Something wrong happened", kNotice}));
  passesAfter(1000, std::chrono::milliseconds(16));  // past the minute: one count
  setSetting("WeaponDegregationStiffness", "99999999999");
  passesAfter(2, std::chrono::milliseconds(16));  // another failure takes over
  setSetting("WeaponDegregationStiffness", "1");
  passesAfter(2, std::chrono::milliseconds(16));  // the passes complete again
  EXPECT_EQ(
      logMessages(),
      (std::vector<std::string>{
          "Something wrong happened", kNotice,
          "The same failure 3750 more times: " + std::string(kNotice),
          "The same failure 250 more times: " + std::string(kNotice),
          "The failure has ended after 4001 failing passes: " + std::string(kNotice),
          "Something wrong happened", outOfRange, "The same failure 1 more time: " + outOfRange,
          "The failure has ended after 2 failing passes: " + outOfRange}));
  EXPECT_EQ(sim::host().model.notices().size(), 4003U);
}

struct NonStandard {};

TEST_F(FramePassTest, FailureThatIsNoStandardExceptionLogsNoExceptionCaptured) {
  hapticfeed::reportFailure(std::make_exception_ptr(NonStandard{}));
  hapticfeed::forgetPassHistory();  // each logged in full, not as a repeat of the other
  hapticfeed::reportFailure(nullptr);
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"Something wrong happened", "No exception captured.",
                                      "Something wrong happened", "No exception captured."}));
  EXPECT_TRUE(sim::host().model.notices().empty());
  EXPECT_TRUE(sim::host().model.calls().empty());
}

TEST_F(FramePassTest, StartWaitsThenReadsTheSettingsFile) {
  writeFile("DualSense/Settings.ini", "LeftTriggerMode=4\n");
  std::size_t callsAtWait = 99;
  sim::host().on_wait = [&](std::uint32_t) { callsAtWait = sim::host().model.calls().size(); };
  hapticfeed::startScript();
  EXPECT_EQ(sim::host().waits, std::vector<std::uint32_t>{500});
  EXPECT_EQ(callsAtWait, 0U) << "nothing asked of the game before the start-up wait ends";
  EXPECT_EQ(hapticfeed::getSetting("LeftTriggerMode"), "4");
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"loading settings file: DualSense/Settings.ini",
                                      "settings file loaded"}));
}

struct StartFailureCase {
  const char* name;
  std::function<void()> raise;
  std::vector<std::string> log;
  std::vector<std::string> notices;
};

class StartFailureTest : public FramePassTest,
                         public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(StartFailureTest, IsReportedAndTheLoopRunsOnTheDefaults) {
  writeFile("DualSense/Settings.ini", "LeftTriggerMode=4\n");
  setSetting("LeftTriggerMode", "9");  // a store from an earlier start
  sim::host().on_wait = [&](std::uint32_t ms) {
    if (ms == 500) GetParam().raise();
  };
  hapticfeed::startScript();
  EXPECT_EQ(logMessages(), GetParam().log);
  EXPECT_EQ(sim::host().model.notices(), GetParam().notices);
  EXPECT_EQ(*hapticfeed::settingsStore(), hapticfeed::defaultSettings());
  runFramePass();
  EXPECT_EQ(readFile("DualSense/inputs.dat"),
            "MODE=OFF\nSTIFFNESS=0.000000\nPULSE_RATE=0.000000\nHEALTH=1.000000\n"
            "HEALTH_OVERPOWERED=0\nLEFT_TRIGGER_MODE=1");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureTest,
    ::testing::Values(StartFailureCase{"Standard",
                                       [] { throw std::runtime_error("host lost"); },
                                       {"Something wrong happened",
                                        "Fatal: host lost, check the logs for more info."},
                                       {"Fatal: host lost, check the logs for more info."}},
                      StartFailureCase{"NonStandard",
                                       [] { throw NonStandard{}; },
                                       {"Something wrong happened", "No exception captured."},
                                       {}}),
    [](const ::testing::TestParamInfo<StartFailureCase>& param) {
      return std::string(param.param.name);
    });

// ScriptMain never returns, so it runs in a child process: the host's scriptWait hook drives it and
// ends the child with the verdict. The host restarts the script from the top once, as on a session
// reload, by calling ScriptMain again from its hook (the first run is abandoned where it waits).
class ScriptMainDeathTest : public FramePassTest {};

[[noreturn]] void finish(bool ok, const char* why) {
  if (!ok) {
    std::fputs(why, stderr);
    std::fflush(stderr);
  }
  _exit(ok ? 0 : 1);
}

void runScriptWithRestart() {
  PluginTest::writeFile("DualSense/Settings.ini", "LeftTriggerMode=2\n");
  int zeroWaits = 0;
  sim::host().on_wait = [&](std::uint32_t ms) {
    const auto& waits = sim::host().waits;
    if (ms == 500) {
      // Each start waits before asking the game anything or reading its settings.
      if (!sim::host().model.calls().empty())
        finish(false, "natives called before the 500 ms wait\n");
      sim::host().model.clear_calls();
      return;
    }
    ++zeroWaits;
    if (zeroWaits == 2) {
      if (waits != std::vector<std::uint32_t>{500, 0, 0}) finish(false, "waits of the first run\n");
      if (PluginTest::readFile("DualSense/inputs.dat").find("LEFT_TRIGGER_MODE=2") ==
          std::string::npos) {
        finish(false, "first run's status file\n");
      }
      PluginTest::writeFile("DualSense/Settings.ini", "LeftTriggerMode=3\nExtra=1\n");
      sim::host().model.clear_calls();
      ScriptMain();  // the host starts the script again; this call never returns
    }
    if (zeroWaits == 4) {
      const bool ok =
          waits == std::vector<std::uint32_t>{500, 0, 0, 500, 0, 0} &&
          PluginTest::readFile("DualSense/inputs.dat").ends_with("LEFT_TRIGGER_MODE=3") &&
          hapticfeed::settingsStore()->size() == 8 &&
          PluginTest::logMessages() ==
              std::vector<std::string>{
                  "loading settings file: DualSense/Settings.ini", "settings file loaded",
                  // Once per game: the second start of the script tries no relay again.
                  "padrelay not started: DualSense/padrelay is missing",
                  "loading settings file: DualSense/Settings.ini", "settings file loaded"} &&
          sim::host().protocol_errors.empty();
      finish(ok, "second run: waits, status file, settings or log\n");
    }
  };
  ScriptMain();
}

TEST_F(ScriptMainDeathTest, WaitsLoadsSettingsLoopsAndStartsAgainCleanly) {
  EXPECT_EXIT(runScriptWithRestart(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plugin_test
