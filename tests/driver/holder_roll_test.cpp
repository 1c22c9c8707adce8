#include "driver/holder_roll.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kSteamAdviceText =
    "Steam: keep Steam Input on for this game (it brings the DualSense's buttons to the game); "
    "Steam sends no trigger effects, and padrelay puts its light bar back when Steam changes it";

// One roll through a run of looks: each look lists what the system found, and what the log says.
TEST(HolderRoll, NamesEachHolderOnceAndSaysWhenItIsGone) {
  struct Look {
    std::vector<PadHolder> found;
    std::vector<std::string> said;
    std::vector<std::string> names;
  };
  const std::vector<Look> looks = {
      {{}, {}, {}},
      {{{1234, "steam"}},
       {"also holding the DualSense: steam (pid 1234)", kSteamAdviceText},
       {"steam"}},
      {{{1234, "steam"}}, {}, {"steam"}},
      // Found twice in one look (the walk met it twice) is still one holder.
      {{{880, "ds-remap"}, {1234, "steam"}, {880, "ds-remap"}},
       {"also holding the DualSense: ds-remap (pid 880)"},
       {"ds-remap", "steam"}},
      {{{880, "ds-remap"}}, {"no longer holding the DualSense: steam (pid 1234)"}, {"ds-remap"}},
      // A new pid is another process, even under a name already named.
      {{{880, "ds-remap"}, {1300, "steam"}, {1301, "steam.exe"}},
       {"also holding the DualSense: steam (pid 1300)", kSteamAdviceText,
        "also holding the DualSense: steam.exe (pid 1301)", kSteamAdviceText},
       {"ds-remap", "steam", "steam.exe"}},
      {{{1300, "steam"}, {1302, "steam"}},
       {"no longer holding the DualSense: ds-remap (pid 880)",
        "no longer holding the DualSense: steam.exe (pid 1301)",
        "also holding the DualSense: steam (pid 1302)", kSteamAdviceText},
       {"steam"}},
      {{},
       {"no longer holding the DualSense: steam (pid 1300)",
        "no longer holding the DualSense: steam (pid 1302)"},
       {}},
  };
  HolderRoll roll;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE("look " + std::to_string(i));
    EXPECT_EQ(roll.update(looks[i].found), looks[i].said);
    EXPECT_EQ(roll.names(), looks[i].names);
  }
}

TEST(HolderRoll, OnlySteamGetsTheSteamAdvice) {
  for (const std::string name : {"steamwebhelper", "Steam", "steam"}) {
    HolderRoll roll;
    const auto said = roll.update({{7, name}});
    ASSERT_EQ(said.size(), 2U) << name;
    EXPECT_EQ(said[1], kSteamAdviceText);
  }
  for (const std::string name : {"obs", "gamemoded", "a-steam", "wine64-preloader"}) {
    HolderRoll roll;
    EXPECT_EQ(roll.update({{7, name}}).size(), 1U) << name;
  }
}

}  // namespace
