// The game model: the weapon catalogue's hashes, the entity answers, and notices from the four
// natives.

#include <bit>
#include <cstring>

#include "game/game_model.hpp"
#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

struct WeaponCase {
  const char* name;
  std::uint32_t hash;
  sim::WeaponClass kind;
};

// Needs no PluginTest: the catalogue is looked up directly, without the host, settings or a
// working folder.
class CatalogueTest : public ::testing::TestWithParam<WeaponCase> {};

// The lookup by name and the lookup by hash must return the very same entry, so the pointers are
// compared and not just the contents.
TEST_P(CatalogueTest, HashIsJoaatOfWeaponName) {
  const WeaponCase& c = GetParam();
  const sim::Weapon* byName = sim::find_weapon(c.name);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->hash, c.hash);
  EXPECT_EQ(byName->kind, c.kind);
  EXPECT_EQ(sim::find_weapon(c.hash), byName);
}

INSTANTIATE_TEST_SUITE_P(
    Weapons, CatalogueTest,
    ::testing::Values(WeaponCase{"fishingrod", 0xABA87754, sim::WeaponClass::FishingRod},
                      WeaponCase{"turret_cannon", 0x5FE99C93, sim::WeaponClass::Mounted},
                      WeaponCase{"turret_revolving_cannon", 0x92F80FB7, sim::WeaponClass::Mounted},
                      WeaponCase{"turret_maxim", 0xB8DA7676, sim::WeaponClass::Mounted},
                      WeaponCase{"turret_gatling", 0xDA8580ED, sim::WeaponClass::Mounted},
                      WeaponCase{"unarmed", 0xA2719263, sim::WeaponClass::Unarmed},
                      WeaponCase{"revolver_cattleman", 0x169F59F7, sim::WeaponClass::Gun},
                      WeaponCase{"bow", 0x88A8505C, sim::WeaponClass::Bow},
                      WeaponCase{"lasso", 0x7A8A724A, sim::WeaponClass::Lasso}));

TEST(GameModel, CatalogueNamesAndHashesAreUnique) {
  // The hash ignores letter case, so a name gives the same value in either spelling.
  EXPECT_EQ(sim::joaat("WEAPON_FISHINGROD"), sim::joaat("weapon_fishingrod"));
  EXPECT_EQ(sim::find_weapon("no_such_weapon"), nullptr);
  EXPECT_EQ(sim::find_weapon(0x12345678U), nullptr);
  // Uniqueness is checked through the lookups: if two entries shared a name or a hash, the lookup
  // could return only one of them, and the address check would fail for the other.
  for (const sim::Weapon& weapon : sim::weapon_catalogue()) {
    EXPECT_EQ(sim::find_weapon(weapon.name), &weapon);
    EXPECT_EQ(sim::find_weapon(weapon.hash), &weapon);
  }
}

// An unknown hash is counted and also recorded like a known one. With recording off a call is
// still accepted but leaves no entry, so the size stays at 1.
TEST(GameModel, UnknownNativeAnswersZeroAndIsCounted) {
  sim::GameModel model;
  EXPECT_EQ(model.call(0x1234, {}), 0U);
  EXPECT_EQ(model.unknown_calls(), 1U);
  ASSERT_EQ(model.calls().size(), 1U);
  model.recording = false;
  model.call(sim::natives::kPlayerId, {});
  EXPECT_EQ(model.calls().size(), 1U);
}

TEST(GameModel, EntityAnswersFollowTheHandle) {
  sim::GameModel model;
  model.state.mount.max_stamina = 250.0F;
  const std::uint64_t mount[] = {model.state.mount.handle};
  const std::uint64_t nobody[] = {0x9999};
  // A float answer travels as its bit pattern in the low 32 bits of the slot, so it is narrowed
  // first and then reinterpreted; converting the integer would give a different number.
  EXPECT_EQ(std::bit_cast<float>(
                static_cast<std::uint32_t>(model.call(sim::natives::kMaxStamina, mount))),
            250.0F);
  EXPECT_EQ(model.call(sim::natives::kMaxHealth, nobody), 0U);
  // The model hash answered for the mount is passed on as the argument of the horse test, as a
  // caller of the two natives would chain them.
  const std::uint64_t horseModel[] = {model.call(sim::natives::kEntityModel, mount)};
  EXPECT_EQ(model.call(sim::natives::kModelIsHorse, horseModel), 1U);
  const std::uint64_t noModel[] = {0};
  EXPECT_EQ(model.call(sim::natives::kModelIsHorse, noModel), 0U);
}

TEST(GameModel, NoticeNeedsTheWhole64BitTextValueAndThePrintStep) {
  sim::GameModel model;
  const char* literal = "LITERAL_STRING";
  const char* message = "hello";
  auto address = [](const char* text) { return reinterpret_cast<std::uintptr_t>(text); };
  // One slot each for the leading number, the address of the format literal and the address of the
  // message. Both strings must stay alive while the model may read them.
  const std::uint64_t make[] = {10, address(literal), address(message)};
  const std::uint64_t value = model.call(sim::natives::kMakeText, make);
  // The truncation below proves something only if the value has bits above the low 32.
  EXPECT_GT(value, 0xFFFFFFFFU);

  // Keeps only the low half, as a caller storing the result in 32 bits would. Setting and printing
  // it must add no notice.
  const std::uint64_t truncated[] = {value & 0xFFFFFFFFU};
  model.call(sim::natives::kSetObjective, truncated);
  model.call(sim::natives::kPrintObjective, {});
  EXPECT_TRUE(model.notices().empty());

  // The first print adds "hello". After the clear, the second print has nothing to show, so the
  // list ends with one entry and not two.
  const std::uint64_t whole[] = {value};
  model.call(sim::natives::kSetObjective, whole);
  model.call(sim::natives::kPrintObjective, {});
  model.call(sim::natives::kClearObjective, {});
  model.call(sim::natives::kPrintObjective, {});
  EXPECT_EQ(model.notices(), std::vector<std::string>{"hello"});
}

}  // namespace
}  // namespace plugin_test
