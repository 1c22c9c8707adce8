// The relay's state file as the game reads it: what its lines tell.

#include "relay/relay_state.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace plugin_test {
namespace {

using hapticfeed::RelaySituation;

// Feeds state file texts straight to the three functions that read them, with no file or clock
// involved. Each function picks out its own lines by their full key, whatever stands around them,
// and accepts Windows line ends and a last line without a line break. Keys and values must match
// exactly, including case: LINK=usb and XLINK=USB both leave the situation Unknown. Text that
// tells nothing usable gives a neutral answer, which is Unknown, no battery or not contested.
TEST(RelayStateText, TheLinkLineTellsTheSituation) {
  const struct {
    const char* text;
    RelaySituation situation;
  } cases[] = {
      {"VERSION=1.0.0\nPAD=1\nLINK=USB\n", RelaySituation::Connected},
      {"VERSION=1.0.0\r\nPAD=1\r\nLINK=BLUETOOTH\r\n", RelaySituation::Connected},
      {"LINK=RECONNECTING", RelaySituation::Lost},
      {"PAD=0\nLINK=NONE\n", RelaySituation::NoPad},
      {"PAD=1\n", RelaySituation::Unknown},
      {"LINK=usb\n", RelaySituation::Unknown},
      {"XLINK=USB\nLINKS=USB\n", RelaySituation::Unknown},
      {"", RelaySituation::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hapticfeed::situationOfState(c.text), c.situation) << c.text;
  }
}

// The percent decides whether there is a battery at all, and the charge only adds to it. BATTERY=7
// alone gives 7 with Unknown, while a CHARGE line alone gives nothing. The two lines may come in
// either order.
TEST(RelayStateText, TheBatteryLinesTellPercentAndCharge) {
  using hapticfeed::Charge;
  using hapticfeed::PadBattery;
  const struct {
    const char* text;
    std::optional<PadBattery> battery;
  } cases[] = {
      {"LINK=USB\nBATTERY=55\nCHARGE=DISCHARGING\n", PadBattery{55, Charge::Discharging}},
      {"BATTERY=0\r\nCHARGE=CHARGING\r\n", PadBattery{0, Charge::Charging}},
      {"CHARGE=FULL\nBATTERY=100\n", PadBattery{100, Charge::Full}},
      {"BATTERY=7\nCHARGE=NOT_CHARGING", PadBattery{7, Charge::NotCharging}},
      // A percent without a known charge is still a percent.
      {"BATTERY=7\n", PadBattery{7, Charge::Unknown}},
      {"BATTERY=7\nCHARGE=discharging\n", PadBattery{7, Charge::Unknown}},
      // Anything but a whole number from 0 to 100 is no battery.
      {"LINK=USB\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY=\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY=101\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY=-1\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY=+5\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY= 5\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY=5.5\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY=99999999999\nCHARGE=DISCHARGING\n", std::nullopt},
      {"BATTERY_LEVEL=5\nCHARGE=DISCHARGING\n", std::nullopt},
  };
  // An empty optional equals only another empty one, so a battery at 0 percent is kept apart from
  // no battery.
  for (const auto& c : cases) EXPECT_EQ(hapticfeed::batteryOfState(c.text), c.battery) << c.text;
}

// The value must be exactly 1: the text 10 begins with it and still does not count, and neither
// does a longer key that ends in the right name. A missing line means not contested.
TEST(RelayStateText, TheTriggersAreContestedOnlyByTheirLineSayingOne) {
  const struct {
    const char* text;
    bool contested;
  } cases[] = {
      {"LINK=USB\nTRIGGERS_CONTESTED=1\n", true},
      {"TRIGGERS_CONTESTED=1\r\n", true},
      {"LINK=USB\n", false},
      {"TRIGGERS_CONTESTED=0\n", false},
      {"TRIGGERS_CONTESTED=\n", false},
      {"TRIGGERS_CONTESTED=10\n", false},
      {"OLD_TRIGGERS_CONTESTED=1\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hapticfeed::triggersContestedInState(c.text), c.contested) << c.text;
  }
}

}  // namespace
}  // namespace plugin_test
