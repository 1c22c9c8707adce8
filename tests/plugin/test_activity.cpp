// classifyActivity: each path of the chain with exactly the natives it calls, in order, and the
// mode and stiffness it stores.

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "plugin_fixture.hpp"
#include "sampling/activity.hpp"
#include "status/status_record.hpp"

namespace plugin_test {
namespace {

using hapticfeed::classifyActivity;
using hapticfeed::statusRecord;

constexpr std::uint32_t kRevolver = 0x169F59F7;  // WEAPON_REVOLVER_CATTLEMAN
constexpr std::uint32_t kDynamite = 0xA64DAA5E;  // WEAPON_THROWN_DYNAMITE
constexpr std::uint32_t kBow = 0x88A8505C;
constexpr std::uint32_t kLasso = 0x7A8A724A;
constexpr std::uint32_t kFishingRod = 0xABA87754;
constexpr std::uint32_t kUnarmed = 0xA2719263;

// The calls every pass past both gates begins with.
const std::vector<std::string> kGatesAndWeapons = {
    "217E9DC48139933D()",              // player id
    "7964097FCE4C244B(2A)",            // player gate
    "DB30BEC7A7A5CBD3()",              // global gate
    "3A87E44BB9A01D54(1001,&,0,0,0)",  // held weapon
    "1017582BCD3832DC(1001,&)",        // operated weapon
};
// Asked in this order, stopping at the first that answers true, so a path that ends in an action
// expects only a leading part of this list.
const std::vector<std::string> kActions = {
    "24B100C68C645951(1001)",  // reload
    "0E99E3BF11BB6367(1001)",  // grapple
    "3BDFCF25B58B0415(1001)",  // grappled
    "4E209B2C1EAD5159(1001)",  // melee
};

// Concatenates the parts in the order given, since the expected trace is compared call by call,
// order included.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// The first count entries. The count must not exceed the size of the list, because the end
// iterator is computed without a check.
std::vector<std::string> first(const std::vector<std::string>& calls, std::size_t count) {
  return {calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(count)};
}
// Writes the held weapon the way callText writes an argument, in upper-case hex without padding:
// dynamite with the first class test gives "30E7C16B12DA8211(A64DAA5E)".
std::string classTests(std::uint32_t held, const char* hash) {
  char text[48];
  std::snprintf(text, sizeof text, "%s(%X)", hash, held);
  return text;
}

// One path through the chain. The setup changes only what differs from the freshly reset game, and
// calls is the whole trace, so one native too many fails the row just as a missing one does.
struct ChainCase {
  const char* name;
  std::function<void(sim::GameState&)> setup;
  const char* mode;
  std::vector<std::string> calls;
};

// Built on PluginTest, so each row starts from a reset host, default settings and an empty call
// list.
class ActivityChainTest : public PluginTest, public ::testing::WithParamInterface<ChainCase> {};

// The stiffness starts at 0.5, which is neither 0 nor the wear of 0.37, so a path that forgets to
// store it is caught. The row's setup runs after the wear is set and could override it.
TEST_P(ActivityChainTest, StoresModeAfterExactlyTheNativesOfItsPath) {
  const ChainCase& c = GetParam();
  statusRecord().stiffness = 0.5F;
  game().weapon_wear = 0.37F;
  c.setup(game());
  classifyActivity(statusRecord());
  EXPECT_STREQ(statusRecord().mode, c.mode);
  EXPECT_EQ(trace(), c.calls);
  const std::string mode = c.mode;
  // Only the two hand gun modes take the wear as stiffness. The automatic modes of the mounted
  // guns store 0 like the rest, although their names also start with GUN.
  const bool handGun = mode == "GUN_MANUAL" || mode == "GUN_COCK";
  EXPECT_EQ(statusRecord().stiffness, handGun ? 0.37F : 0.0F);
  EXPECT_TRUE(sim::host().protocol_errors.empty());
}

// One expected text per class test, all for the same held weapon. Rows with nothing in hand pass
// kUnarmed, because that is the hash the class tests then receive.
std::vector<std::string> heldTests(std::uint32_t held, std::initializer_list<const char*> hashes) {
  std::vector<std::string> calls;
  for (const char* hash : hashes) calls.push_back(classTests(held, hash));
  return calls;
}

// The first cock test takes the player id (2A), while the second, B80CA294F2F26749, takes the
// character handle (1001). The second is expected only in the aiming rows, so it is listed there
// and not here.
const std::vector<std::string> kGunTail = {
    "217E9DC48139933D()",    // player id again
    "936F967D4BE1CE9D(2A)",  // first cock test
};
// The handle 3001 in the second call is the weapon object obtained by the first, so the order is
// fixed. Both come last on the gun paths, after the mode has been decided.
const std::vector<std::string> kWear = {
    "3B390A939AF0B5FC(1001,0)",  // weapon object
    "0D78E1097F89E637(3001)",    // its wear
};

// The rows go down the chain from the gates to the final fallback. Several set two conditions at
// once to pin which one wins. The lambda at the end names each test after its row, so the names
// must be unique and valid as test names.
INSTANTIATE_TEST_SUITE_P(
    Paths, ActivityChainTest,
    ::testing::Values(
        ChainCase{"PlayerGateFails",
                  [](sim::GameState& g) {
                    // The revolver would give a gun mode if the gate were ignored. The trace ends
                    // at the gate's own call, so the global gate is not asked either.
                    g.has_control = false;
                    g.weapon_in_hand = kRevolver;
                  },
                  "OFF",
                  {"217E9DC48139933D()", "7964097FCE4C244B(2A)"}},
        ChainCase{"GlobalGateHolds",
                  [](sim::GameState& g) {
                    // The player gate passes here, which adds the third call; the weapon queries
                    // are still skipped.
                    g.menu_open = true;
                    g.weapon_in_hand = kRevolver;
                  },
                  "OFF",
                  {"217E9DC48139933D()", "7964097FCE4C244B(2A)", "DB30BEC7A7A5CBD3()"}},
        ChainCase{"ReloadWinsOverGrapple",
                  [](sim::GameState& g) {
                    // Both flags are set, yet the trace holds only the reload query: the chain
                    // stops there and does not ask about grappling.
                    g.reloading = true;
                    g.grappling = true;
                  },
                  "RELOAD", join({kGatesAndWeapons, first(kActions, 1)})},
        ChainCase{"GrappleWinsOverMelee",
                  [](sim::GameState& g) {
                    // Reload is asked and answers false, grapple answers true, so the trace has
                    // two action calls and the melee query is absent.
                    g.grappling = true;
                    g.in_melee = true;
                  },
                  "GRAPPLE", join({kGatesAndWeapons, first(kActions, 2)})},
        ChainCase{"BeingGrappled", [](sim::GameState& g) { g.grappled = true; }, "GRAPPLE",
                  join({kGatesAndWeapons, first(kActions, 3)})},
        ChainCase{"MeleeWithFishingRodInHand",
                  [](sim::GameState& g) {
                    // Melee is the last action test and still comes before the check for the rod,
                    // so the mode is MELEE. Without in_melee the same weapon gives FISHING_ROD
                    // after the same calls.
                    g.in_melee = true;
                    g.weapon_in_hand = kFishingRod;
                  },
                  "MELEE", join({kGatesAndWeapons, kActions})},
        ChainCase{"FishingRodBeforeAnyClassTest",
                  [](sim::GameState& g) { g.weapon_in_hand = kFishingRod; }, "FISHING_ROD",
                  join({kGatesAndWeapons, kActions})},
        ChainCase{"Dynamite", [](sim::GameState& g) { g.weapon_in_hand = kDynamite; }, "THROWABLE",
                  join({kGatesAndWeapons, kActions, heldTests(kDynamite, {"30E7C16B12DA8211"})})},
        ChainCase{"BowIsTheSecondThrowableTest", [](sim::GameState& g) { g.weapon_in_hand = kBow; },
                  "THROWABLE",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kBow, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D"})})},
        ChainCase{"LassoWithoutTargetIsThrowable",
                  [](sim::GameState& g) { g.weapon_in_hand = kLasso; }, "THROWABLE",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kLasso,
                                  {"30E7C16B12DA8211", "C4DEC3CA8C365A5D", "6E4E1A82081EABED"}),
                        {"B65A4DAB460A19BD(1001)"}})},
        ChainCase{"LassoAttached",
                  [](sim::GameState& g) {
                    // Makes the same calls as the row without a target; only the answer of the
                    // last one differs, and it alone turns THROWABLE into LASSO_ATTACHED.
                    g.weapon_in_hand = kLasso;
                    g.lasso_has_target = true;
                  },
                  "LASSO_ATTACHED",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kLasso,
                                  {"30E7C16B12DA8211", "C4DEC3CA8C365A5D", "6E4E1A82081EABED"}),
                        {"B65A4DAB460A19BD(1001)"}})},
        ChainCase{"GunNotAimingSkipsSecondCockTest",
                  [](sim::GameState& g) {
                    // Without aiming, the first cock test already settles the mode, so the wear
                    // calls follow it directly and weapon_ready is not asked for.
                    g.weapon_in_hand = kRevolver;
                    g.weapon_ready = true;
                  },
                  "GUN_MANUAL",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kRevolver, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                              "6E4E1A82081EABED", "705BE297EEBDB95D"}),
                        kGunTail, kWear})},
        ChainCase{"GunAimingNotReadyCocks",
                  [](sim::GameState& g) {
                    // weapon_ready stays false from the reset, so the second cock test is made and
                    // its answer selects GUN_COCK.
                    g.weapon_in_hand = kRevolver;
                    g.aiming = true;
                  },
                  "GUN_COCK",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kRevolver, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                              "6E4E1A82081EABED", "705BE297EEBDB95D"}),
                        kGunTail, {"B80CA294F2F26749(1001)"}, kWear})},
        ChainCase{"GunAimingAndReadyIsManual",
                  [](sim::GameState& g) {
                    // Differs from the row above only in weapon_ready: the trace is identical and
                    // the mode goes from GUN_COCK to GUN_MANUAL.
                    g.weapon_in_hand = kRevolver;
                    g.aiming = true;
                    g.weapon_ready = true;
                  },
                  "GUN_MANUAL",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kRevolver, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                              "6E4E1A82081EABED", "705BE297EEBDB95D"}),
                        kGunTail, {"B80CA294F2F26749(1001)"}, kWear})},
        ChainCase{"GunInHandWinsOverOperatedCannon",
                  [](sim::GameState& g) {
                    // The held weapon is classified before the operated one is considered, so a
                    // cannon hash next to a revolver changes neither the mode nor the calls.
                    g.weapon_in_hand = kRevolver;
                    g.operated_weapon = 0x5FE99C93;
                  },
                  "GUN_MANUAL",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kRevolver, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                              "6E4E1A82081EABED", "705BE297EEBDB95D"}),
                        kGunTail, kWear})},
        ChainCase{"Cannon", [](sim::GameState& g) { g.operated_weapon = 0x5FE99C93; }, "CANNON",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kUnarmed, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                             "6E4E1A82081EABED", "705BE297EEBDB95D"})})},
        ChainCase{"RevolvingCannon", [](sim::GameState& g) { g.operated_weapon = 0x92F80FB7; },
                  "CANNON",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kUnarmed, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                             "6E4E1A82081EABED", "705BE297EEBDB95D"})})},
        ChainCase{"MaximFiring",
                  [](sim::GameState& g) {
                    // With no weapon in hand the four class tests all fail on kUnarmed, and the
                    // operated weapon's hash decides. The one extra call asks whether the
                    // character is shooting: true gives GUN_AUTOMATIC, false gives
                    // GUN_AUTOMATIC_PREPARE as in the Gatling row.
                    g.operated_weapon = 0xB8DA7676;
                    g.shooting = true;
                  },
                  "GUN_AUTOMATIC",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kUnarmed, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                             "6E4E1A82081EABED", "705BE297EEBDB95D"}),
                        {"34616828CD07F1A1(1001)"}})},
        ChainCase{"GatlingNotFiring", [](sim::GameState& g) { g.operated_weapon = 0xDA8580ED; },
                  "GUN_AUTOMATIC_PREPARE",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kUnarmed, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                             "6E4E1A82081EABED", "705BE297EEBDB95D"}),
                        {"34616828CD07F1A1(1001)"}})},
        ChainCase{"NothingMatches", [](sim::GameState&) {}, "OFF",
                  join({kGatesAndWeapons, kActions,
                        heldTests(kUnarmed, {"30E7C16B12DA8211", "C4DEC3CA8C365A5D",
                                             "6E4E1A82081EABED", "705BE297EEBDB95D"})})}),
    [](const ::testing::TestParamInfo<ChainCase>& param) { return std::string(param.param.name); });

// A setting text, the wear the game reports and the stiffness that must be stored for them.
struct StiffnessCase {
  const char* setting;  // nullptr: absent
  float wear;
  float expected;
};

class GunStiffnessTest : public PluginTest, public ::testing::WithParamInterface<StiffnessCase> {};

TEST_P(GunStiffnessTest, FollowsWearOnlyWhileTheSettingIsOn) {
  const StiffnessCase& c = GetParam();
  // Erasing the key covers a store without the setting, which differs from a stored "0" although
  // both must give 0.
  if (c.setting == nullptr) {
    hapticfeed::settingsStore()->erase("WeaponDegregationStiffness");
  } else {
    setSetting("WeaponDegregationStiffness", c.setting);
  }
  game().weapon_in_hand = kRevolver;
  game().weapon_wear = c.wear;
  // A stale value that no row expects, so a stiffness left untouched fails every row.
  statusRecord().stiffness = 0.5F;
  classifyActivity(statusRecord());
  EXPECT_STREQ(statusRecord().mode, "GUN_MANUAL");
  EXPECT_EQ(statusRecord().stiffness, c.expected);
}

// The non-finite wears. Their rows expect 0.0F, a value EXPECT_EQ can compare; NaN would not even
// equal itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The setting acts as a switch that is on above zero: "2" works like "1", and "-1" like "0". While
// it is on, a finite wear passes through unchanged, even outside 0 to 1, as with 1.5 and -0.25.
INSTANTIATE_TEST_SUITE_P(Settings, GunStiffnessTest,
                         ::testing::Values(StiffnessCase{"1", 0.37F, 0.37F},
                                           StiffnessCase{"2", 0.37F, 0.37F},
                                           StiffnessCase{"0", 0.37F, 0.0F},
                                           StiffnessCase{"-1", 0.37F, 0.0F},
                                           StiffnessCase{nullptr, 0.37F, 0.0F},
                                           StiffnessCase{"1", 1.5F, 1.5F},  // not clamped
                                           StiffnessCase{"1", -0.25F, -0.25F},
                                           StiffnessCase{"1", kNaN, 0.0F},  // never non-finite
                                           StiffnessCase{"1", kInf, 0.0F}));

// Dynamite takes the throwable path, which does not read the wear. The old 0.5 must still be
// replaced by 0 so that a gun's stiffness does not linger after a weapon change.
TEST_F(PluginTest, NonGunModesStoreNoStiffnessWhateverTheWear) {
  game().weapon_in_hand = kDynamite;
  game().weapon_wear = 0.9F;
  statusRecord().stiffness = 0.5F;
  classifyActivity(statusRecord());
  EXPECT_STREQ(statusRecord().mode, "THROWABLE");
  EXPECT_EQ(statusRecord().stiffness, 0.0F);
}

// A bad switch fails every path after MODE is stored and before STIFFNESS is.
struct FailureCase {
  // The switch text, which of the two stoi exceptions it raises, whether a revolver is in hand,
  // and whether the player gate is closed.
  const char* setting;
  bool outOfRange;
  bool gunInHand;
  bool gated;
};

class StiffnessSettingFailureTest : public PluginTest,
                                    public ::testing::WithParamInterface<FailureCase> {};

// The inner try checks the message and rethrows, so EXPECT_THROW can check the type of the same
// exception. Classifying only once matters, because the mode and stiffness checked below must come
// from that single run.
TEST_P(StiffnessSettingFailureTest, StoresModeKeepsStiffnessAndRaises) {
  const FailureCase& c = GetParam();
  setSetting("WeaponDegregationStiffness", c.setting);
  game().weapon_in_hand = c.gunInHand ? kRevolver : 0;
  game().has_control = !c.gated;
  game().weapon_wear = 0.37F;
  // CANNON and 0.5 are values no row would produce, so the checks at the end tell a stored field
  // from an untouched one.
  statusRecord().mode = hapticfeed::mode::kCannon;
  statusRecord().stiffness = 0.5F;
  // A closed gate wins over the gun in hand, so both gated rows expect OFF, as does an open gate
  // with nothing in hand.
  const char* expectedMode = c.gated ? "OFF" : c.gunInHand ? "GUN_MANUAL" : "OFF";
  if (c.outOfRange) {
    EXPECT_THROW(
        try { classifyActivity(statusRecord()); } catch (const std::out_of_range& e) {
          EXPECT_STREQ(e.what(), "stoi argument out of range");
          throw;
        },
        std::out_of_range);
  } else {
    EXPECT_THROW(
        try { classifyActivity(statusRecord()); } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "invalid stoi argument");
          throw;
        },
        std::invalid_argument);
  }
  EXPECT_STREQ(statusRecord().mode, expectedMode);
  EXPECT_EQ(statusRecord().stiffness, 0.5F);
}

// "on" has no digits, so stoi finds it invalid. 2147483648 is one above the largest 32-bit int and
// -2147483649 one below the smallest, so both are out of range. The gated rows show that the
// switch is parsed even when the mode is OFF.
INSTANTIATE_TEST_SUITE_P(Paths, StiffnessSettingFailureTest,
                         ::testing::Values(FailureCase{"on", false, true, false},
                                           FailureCase{"on", false, false, false},
                                           FailureCase{"on", false, true, true},
                                           FailureCase{"2147483648", true, true, false},
                                           FailureCase{"-2147483649", true, false, true}));

TEST_F(PluginTest, FlagsAndHashesAreReadFromTheLowHalfOfTheSlot) {
  // Stray bits in the upper half of a result slot must not turn a false flag true.
  sim::host().model.forced_results[hapticfeed::natives::kMenuOpen] = 0xFFFFFFFF00000000;
  // The forced menu answer has a zero low half, so the global gate stays open and the chain
  // reaches the cannon. Testing the whole slot would see a non-zero value and store OFF.
  game().operated_weapon = 0x5FE99C93;
  classifyActivity(statusRecord());
  EXPECT_STREQ(statusRecord().mode, "CANNON");
}

}  // namespace
}  // namespace plugin_test
