// sampleVitalSigns: targets chosen by their natives, the ratios, the switches, the vitals gate, and
// which stores a failing switch leaves behind.

#include <limits>
#include <stdexcept>

#include "plugin_fixture.hpp"
#include "sampling/vital_signs.hpp"
#include "status/status_record.hpp"

namespace plugin_test {
namespace {

using hapticfeed::sampleVitalSigns;
using hapticfeed::statusRecord;

// Each trace entry is a native's hash with its arguments in hex. These two calls open a pass and
// are the only ones a dead player causes, so every expected trace starts with them.
const std::vector<std::string> kGate = {"217E9DC48139933D()", "2E9C3FCB6798F397(2A)"};
// This pair comes before a target is examined, and runs a second time when the target turns out to
// be a horse.
const std::vector<std::string> kLinked = {"217E9DC48139933D()", "AE663DDD99C8A670(2A,&)"};

// Keeps the order of the parts and any repeats, since the traces are compared call by call and one
// part may occur twice.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class VitalSignsTest : public PluginTest {
 protected:
  // The base set-up runs first, so the values below are laid over whatever it leaves.
  void SetUp() override {
    PluginTest::SetUp();
    // Values a pass must overwrite, or keep, visibly.
    statusRecord().health = 0.3F;
    statusRecord().pulseRate = 0.6F;
    statusRecord().healthOverpowered = true;
    // These give health 75/150 = 0.5 and pulse 1 - 30/120 = 0.75. Both differ from the 0.3 and 0.6
    // seeded above, so a skipped store shows.
    game().character.health = 75;
    game().character.max_health = 150;
    game().character.stamina = 30.0F;
    game().character.max_stamina = 120.0F;
  }
};

TEST_F(VitalSignsTest, PlayerOnFootMeasuresTheCharacter) {
  sampleVitalSigns(statusRecord());
  EXPECT_EQ(statusRecord().health, 0.5F);
  EXPECT_EQ(statusRecord().pulseRate, 0.75F);
  EXPECT_FALSE(statusRecord().healthOverpowered);
  // No linked entity: the derived value is taken from entity 0 and the test still runs.
  EXPECT_EQ(trace(),
            join({kGate,
                  kLinked,
                  {"DA76A9F39210D365(0)", "772A1969F649E902(0)", "82368787EA73C0F7(1001)",
                   "4700A416E8324EF3(1001)", "103C2F885ABEB00B(1001,0)", "460BC76A0E10655E(1001)",
                   "775A1CA7893AA8B5(1001)", "CB42AFE2B613EE55(1001)"}}));
}

// The horse's 30/60 equals the character's 75/150, so the health value does not tell the source.
// The overpowered flag and the handle 4001 in the trace do, while the stamina calls stay on 1001.
TEST_F(VitalSignsTest, TargetedHorseGivesHealthWhileCharacterGivesStamina) {
  game().has_target = true;
  game().target = {.handle = 0x4001,
                   .model = 0x790B9F4B,
                   .is_horse = true,
                   .health = 30,
                   .max_health = 60,
                   .health_core_overpowered = true};
  sampleVitalSigns(statusRecord());
  EXPECT_EQ(statusRecord().health, 0.5F);
  EXPECT_TRUE(statusRecord().healthOverpowered);
  EXPECT_EQ(statusRecord().pulseRate, 0.75F);
  EXPECT_EQ(trace(),
            join({kGate,
                  kLinked,
                  {"DA76A9F39210D365(4001)", "772A1969F649E902(790B9F4B)"},
                  kLinked,
                  {"82368787EA73C0F7(4001)", "4700A416E8324EF3(4001)", "103C2F885ABEB00B(4001,0)",
                   "460BC76A0E10655E(1001)", "775A1CA7893AA8B5(1001)", "CB42AFE2B613EE55(1001)"}}));
}

TEST_F(VitalSignsTest, TargetedPersonLeavesHealthToTheCharacter) {
  game().has_target = true;
  game().target.health = 10;
  sampleVitalSigns(statusRecord());
  EXPECT_EQ(statusRecord().health, 0.5F);
  // Entries 0 to 3 are the gate and the linked pair, 4 asks about the target and 5 checks its
  // model. With no horse the pair is not repeated, so entry 6 is already the first health call, on
  // the character.
  EXPECT_EQ(trace()[5], "772A1969F649E902(D7114C9)");
  EXPECT_EQ(trace()[6], "82368787EA73C0F7(1001)");
}

TEST_F(VitalSignsTest, RidingGivesStaminaOfTheMount) {
  game().riding = true;
  game().mount.stamina = 0.0F;
  game().mount.max_stamina = 200.0F;
  sampleVitalSigns(statusRecord());
  EXPECT_EQ(statusRecord().health, 0.5F);
  // An empty mount gives 1 - 0/200 = 1.0, where the character's own stamina would give 0.75.
  EXPECT_EQ(statusRecord().pulseRate, 1.0F);
  const std::vector<std::string> calls = trace();
  // Riding adds one call after the check on 1001, and both stamina reads then go to 2001. Only the
  // tail is compared, as the health part does not depend on the mount.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"460BC76A0E10655E(1001)", "E7E11B8DCBED1058(1001)",
                                      "775A1CA7893AA8B5(2001)", "CB42AFE2B613EE55(2001)"}));
}

struct RatioCase {
  int health;
  int maxHealth;
  float stamina;
  float maxStamina;
  float expectedHealth;
  float expectedPulse;
};

class VitalRatioTest : public VitalSignsTest, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(VitalRatioTest, DividesInSinglePrecisionWithoutClampingAndNeverStoresNonFinite) {
  const RatioCase& c = GetParam();
  game().character.health = c.health;
  game().character.max_health = c.maxHealth;
  game().character.stamina = c.stamina;
  game().character.max_stamina = c.maxStamina;
  sampleVitalSigns(statusRecord());
  EXPECT_EQ(statusRecord().health, c.expectedHealth);
  // Exact equality pins the arithmetic to float: 1 - 1/3 gives about 0.66666663 there, but about
  // 0.66666669 when worked in double and rounded at the end.
  EXPECT_EQ(statusRecord().pulseRate, c.expectedPulse);
}

// NaN compares unequal even to itself, so a NaN that reached the record would fail the equality
// checks whatever the expected value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Values, VitalRatioTest,
    ::testing::Values(RatioCase{75, 150, 30.0F, 120.0F, 0.5F, 0.75F},
                      RatioCase{200, 100, 120.0F, 120.0F, 2.0F, 0.0F},
                      RatioCase{0, 100, 0.0F, 120.0F, 0.0F, 1.0F},
                      RatioCase{100, 100, 150.0F, 120.0F, 1.0F, -0.25F},
                      RatioCase{1, 3, 1.0F, 3.0F, 1.0F / 3.0F, 1.0F - 1.0F / 3.0F},
                      // A maximum of 0 (or a game answer that is not a number) gives the fallbacks.
                      RatioCase{75, 0, 30.0F, 0.0F, 1.0F, 0.0F},
                      RatioCase{0, 0, 0.0F, 0.0F, 1.0F, 0.0F},
                      RatioCase{-5, 0, kNaN, 120.0F, 1.0F, 0.0F}));

struct SwitchCase {
  const char* health;
  const char* stamina;
  float expectedHealth;
  bool expectedOverpowered;  // the record held true before the pass
  float expectedPulse;
  // Tells a skipped measurement from one made and thrown away. A full pass is 2 gate calls, 7 for
  // health and 3 for stamina, 12 in all; without health 5 remain, without stamina 9, with neither
  // 2.
  std::size_t calls;
};

class VitalSwitchTest : public VitalSignsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(VitalSwitchTest, SwitchesSkipTheirMeasurement) {
  const SwitchCase& c = GetParam();
  setSetting("HealthIndication", c.health);
  setSetting("StaminaIndication", c.stamina);
  sampleVitalSigns(statusRecord());
  EXPECT_EQ(statusRecord().health, c.expectedHealth);
  EXPECT_EQ(statusRecord().healthOverpowered, c.expectedOverpowered);
  EXPECT_EQ(statusRecord().pulseRate, c.expectedPulse);
  EXPECT_EQ(trace().size(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, VitalSwitchTest,
    ::testing::Values(
        SwitchCase{"1", "1", 0.5F, false, 0.75F, 12}, SwitchCase{"2", "1", 0.5F, false, 0.75F, 12},
        // Off: HEALTH 1.0, the flag untouched, steps 5-9 skipped.
        SwitchCase{"0", "1", 1.0F, true, 0.75F, 5}, SwitchCase{"-1", "1", 1.0F, true, 0.75F, 5},
        SwitchCase{"", "1", 1.0F, true, 0.75F, 5}, SwitchCase{"1", "0", 0.5F, false, 0.0F, 9},
        SwitchCase{"0", "0", 1.0F, true, 0.0F, 2}));

TEST_F(VitalSignsTest, DeadPlayerReportsZerosAndReadsNoSetting) {
  game().dead = true;
  for (const char* health : {"1", "0", "word"}) {
    setSetting("HealthIndication", health);
    setSetting("StaminaIndication", "word");
    // The previous round left zeros and false here, so both are seeded again, and the calls are
    // cleared so that the trace holds one pass.
    statusRecord().health = 0.3F;
    statusRecord().healthOverpowered = true;
    clearCalls();
    EXPECT_NO_THROW(sampleVitalSigns(statusRecord())) << health;
    EXPECT_EQ(statusRecord().health, 0.0F);
    EXPECT_EQ(statusRecord().pulseRate, 0.0F);
    EXPECT_FALSE(statusRecord().healthOverpowered);
    EXPECT_EQ(trace(), kGate);
  }
}

// All three fields keep their seeded values: the exception leaves the pass before the health
// stores and before stamina is reached.
TEST_F(VitalSignsTest, BadHealthSwitchFailsBeforeAnyStore) {
  setSetting("HealthIndication", "yes");
  EXPECT_THROW(sampleVitalSigns(statusRecord()), std::invalid_argument);
  EXPECT_EQ(statusRecord().health, 0.3F);
  EXPECT_TRUE(statusRecord().healthOverpowered);
  EXPECT_EQ(statusRecord().pulseRate, 0.6F);
}

// The setting is all digits but too large for a 32-bit int, hence out_of_range and not
// invalid_argument. Health is stored before the stamina switch is read, so the record ends up half
// updated: new health and flag, old pulse of 0.6. Reading both switches up front would break this
// test.
TEST_F(VitalSignsTest, BadStaminaSwitchFailsAfterTheHealthStores) {
  setSetting("StaminaIndication", "99999999999");
  EXPECT_THROW(sampleVitalSigns(statusRecord()), std::out_of_range);
  EXPECT_EQ(statusRecord().health, 0.5F);
  EXPECT_FALSE(statusRecord().healthOverpowered);
  EXPECT_EQ(statusRecord().pulseRate, 0.6F);
}

}  // namespace
}  // namespace plugin_test
