// The relay's state file as the game reads it: what its lines tell.

#include "relay/relay_state.hpp"

#include <gtest/gtest.h>

namespace plugin_test {
namespace {

using hapticfeed::RelaySituation;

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

TEST(RelayStateText, SteamIsFoundAmongTheHolders) {
  const struct {
    const char* text;
    bool steam;
  } cases[] = {
      {"LINK=USB\n", false},
      {"LINK=USB\nHOLDERS=steam\n", true},
      {"LINK=USB\nHOLDERS=remapper,steamwebhelper\n", true},
      {"LINK=USB\nHOLDERS=STEAM\r\n", true},
      {"LINK=USB\nHOLDERS=remapper,ste\n", false},
      {"LINK=USB\nHOLDERS=\n", false},
      {"HOLDERS_OLD=steam\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hapticfeed::steamOnPad(c.text), c.steam) << c.text;
}

}  // namespace
}  // namespace plugin_test
