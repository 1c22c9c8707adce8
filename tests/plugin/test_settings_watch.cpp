// Settings.ini changed while the game runs: looked at once a second through the frame passes,
// reloaded when its time or size changed, and followed by the status file from the next pass.

#include <chrono>
#include <string>
#include <vector>

#include "core/frame_loop.hpp"
#include "platform/clocks.hpp"
#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

std::chrono::steady_clock::time_point watchNow{};
std::chrono::steady_clock::time_point readWatchNow() {
  return watchNow;
}

const std::string kSettings = "DualSense/Settings.ini";
const std::vector<std::string> kLoaded{"loading settings file: DualSense/Settings.ini",
                                       "settings file loaded"};

class SettingsWatchTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    std::filesystem::create_directory("DualSense");
    std::filesystem::create_directory("Tallowmere");
    hapticfeed::setSteadyClock(&readWatchNow);
    // Health 75 of 150, so the health indication shows in HEALTH.
    game().character.health = 75;
    game().character.max_health = 150;
  }

  // One frame pass `ms` milliseconds after the previous one; the status file after it.
  static std::string passAfter(int ms) {
    watchNow += std::chrono::milliseconds(ms);
    runFramePass();
    return readFile("DualSense/inputs.dat");
  }

  static bool shows(const std::string& status, const std::string& line) {
    return ("\n" + status + "\n").find("\n" + line + "\n") != std::string::npos;
  }
};

TEST_F(SettingsWatchTest, ChangesWhilePlayingReachTheStatusFileFromTheNextPass) {
  writeFile(kSettings, "LeftTriggerMode=1\nHealthIndication=1\n");
  hapticfeed::startScript();
  std::string status = passAfter(0);
  EXPECT_TRUE(shows(status, "LEFT_TRIGGER_MODE=1")) << status;
  EXPECT_TRUE(shows(status, "HEALTH=0.500000")) << status;

  const struct {
    const char* what;
    std::function<void()> change;  // to the file, before the passes
    int firstMs, secondMs;         // the two passes after the change
    const char* leftTriggerMode;   // after the second pass
    const char* health;
    std::vector<std::string> logged;  // by the two passes
  } steps[] = {
      {"changed, looked at within the second: not yet",
       [] { writeFile(kSettings, "LeftTriggerMode=2\nHealthIndication=0\n"); },
       300,
       300,
       "1",
       "0.500000",
       {}},
      {"the second is up: reloaded, in force from the next pass", [] {}, 500, 16, "2", "1.000000",
       kLoaded},
      {"looked at again a second later, unchanged", [] {}, 1000, 16, "2", "1.000000", {}},
      {"gone: what is in force stays",
       [] { std::filesystem::remove(kSettings); },
       1000,
       16,
       "2",
       "1.000000",
       {}},
      {"back, shorter: a line removed gives its default",
       [] { writeFile(kSettings, "LeftTriggerMode=0\n"); }, 1000, 16, "0", "0.500000", kLoaded},
      {"too large to be read: what is in force stays",
       [] { writeFile(kSettings, "LeftTriggerMode=2\n" + std::string(64 * 1024, ';')); },
       1000,
       16,
       "0",
       "0.500000",
       {"settings file DualSense/Settings.ini is larger than 64 KiB: ignored, the settings in "
        "force stay"}},
      {"a folder in its place, taken for no file: what is in force stays",
       [] {
         std::filesystem::remove(kSettings);
         std::filesystem::create_directory(kSettings);
       },
       1000,
       16,
       "0",
       "0.500000",
       {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t before = logMessages().size();
    step.change();
    passAfter(step.firstMs);
    status = passAfter(step.secondMs);
    EXPECT_TRUE(shows(status, std::string("LEFT_TRIGGER_MODE=") + step.leftTriggerMode)) << status;
    EXPECT_TRUE(shows(status, std::string("HEALTH=") + step.health)) << status;
    const auto all = logMessages();
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
        step.logged);
  }
}

// A switch that is no number fails every pass; mended in the file, it is followed all the same.
TEST_F(SettingsWatchTest, ASettingThatFailsEveryPassIsMendedWhilePlaying) {
  writeFile(kSettings, "HealthIndication=yes\n");
  hapticfeed::startScript();
  passAfter(0);
  EXPECT_FALSE(std::filesystem::exists("DualSense/inputs.dat"));
  writeFile(kSettings, "HealthIndication=0\n");
  passAfter(1000);
  const std::string status = passAfter(16);
  EXPECT_TRUE(shows(status, "HEALTH=1.000000")) << status;
}

}  // namespace
}  // namespace plugin_test
