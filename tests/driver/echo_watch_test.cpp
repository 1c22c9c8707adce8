#include "driver/echo_watch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "driver_seam.hpp"

namespace {

dualsense::PadReport echoing(std::uint32_t echo, std::uint8_t classes) {
  dualsense::PadReport report;
  report.echo = echo;
  report.trigger_effect_classes = classes;
  return report;
}

Triggers rigid() {
  Triggers triggers;
  triggers.right.effect = TriggerEffect::Rigid;
  return triggers;
}

// The pad drops new reports while its queue is full, so a look once a second can find a report of
// most of a second ago, which echoes a stamp of hundreds of reports before the latest: still
// padrelay's own, never another program's. Stamps wrap past 0, which stays other programs'.
TEST(EchoWatch, AnyStampOfTheConnectionIsOwnHoweverOld) {
  for (const std::uint32_t seed : {0x1000U, UINT32_MAX - 100}) {
    EchoWatch watch(seed);
    const Triggers sent = rigid();
    const std::uint32_t first = watch.stamp(sent);
    for (int report = 0; report < 500; ++report) watch.stamp(std::nullopt);
    const EchoWatch::Seen old = watch.look(echoing(first, 0x10), sent);
    EXPECT_TRUE(TestSeam<EchoWatch>::echoing(watch)) << seed;
    EXPECT_FALSE(old.look.foreign) << seed;
    // Another program's 0, and a value this connection never gave, are foreign.
    EXPECT_TRUE(watch.look(echoing(0, 0x10), sent).look.foreign) << seed;
    EXPECT_TRUE(watch.look(echoing(first - 1, 0x10), sent).look.foreign) << seed;
  }
}

// What the pad reports for padrelay's triggers is learned from any report it took after the one
// that set them, and a foreign report with other classes then tells a trigger change.
TEST(EchoWatch, LearnsTheClassesFromAnyReportAfterTheTriggersWereSet) {
  EchoWatch watch(7);
  const Triggers sent = rigid();
  watch.stamp(sent);
  const std::uint32_t light_bar_only = watch.stamp(std::nullopt);
  watch.stamp(std::nullopt);
  EXPECT_FALSE(watch.look(echoing(light_bar_only, 0x01), sent).look.foreign);
  EXPECT_FALSE(watch.look(echoing(0, 0x01), sent).look.triggers_differ) << "same classes";
  EXPECT_TRUE(watch.look(echoing(0, 0x00), sent).look.triggers_differ) << "turned off";
}

// Another program turns the triggers off, then padrelay sends its light bar alone: the pad echoes
// padrelay's report, but the triggers are still the other program's. Nothing is learned from it,
// and the other classes still tell the change, until padrelay sets its triggers again.
TEST(EchoWatch, ALightBarReportAfterAnotherProgramsDoesNotMakeItsTriggersOwn) {
  EchoWatch watch(7);
  const Triggers sent = rigid();
  const std::uint32_t set = watch.stamp(sent);
  EXPECT_FALSE(watch.look(echoing(set, 0x02), sent).look.triggers_differ) << "learned: 0x02";
  EXPECT_TRUE(watch.look(echoing(0, 0x00), sent).look.triggers_differ) << "turned off";
  const std::uint32_t light_bar = watch.stamp(std::nullopt);
  const EchoWatch::Seen after = watch.look(echoing(light_bar, 0x00), sent);
  EXPECT_FALSE(after.look.foreign);
  EXPECT_TRUE(after.look.triggers_differ) << "padrelay's light bar did not put the triggers back";
  const std::uint32_t put_back = watch.stamp(sent);
  EXPECT_FALSE(watch.look(echoing(put_back, 0x02), sent).look.triggers_differ);
  // An older report of padrelay's, still queued, tells nothing about the triggers now.
  watch.stamp(std::nullopt);
  EXPECT_FALSE(watch.look(echoing(set, 0x00), sent).look.triggers_differ);
}

}  // namespace
