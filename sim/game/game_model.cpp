/*
 * Answers native calls by hash from a game state held in memory. GameModel::call takes raw 64-bit
 * argument slots, lets answer work out the result, swaps in a forced result if there is one for
 * that hash, and records the call when recording is on. Some natives also write to a 32-bit cell
 * whose address is an argument. Objective notices carry state from call to call: a text is made,
 * set and then printed, and clearing drops the texts made so far. Weapon hashes come from a
 * catalogue built once out of names.
 */
#include "game/game_model.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <vector>

namespace sim {

namespace {

// Text values live at addresses far above 32 bits, as in the game, so that a caller that cuts the
// 64-bit value to 32 bits shows a wrong notice instead of the right one.
constexpr std::uint64_t kTextValueBase = 0x00007E5700000000;

// The catalogue keeps the short name and hashes the long one: "bow" is listed as "bow" with the
// hash of "WEAPON_BOW". Since joaat folds case, the capitals do not affect the hash.
std::vector<Weapon> make_catalogue() {
  struct Entry {
    const char* name;
    WeaponClass kind;
  };
  static constexpr Entry kEntries[] = {
      {"unarmed", WeaponClass::Unarmed},
      {"melee_knife", WeaponClass::Melee},
      {"melee_hatchet", WeaponClass::Melee},
      {"melee_machete", WeaponClass::Melee},
      {"melee_cleaver", WeaponClass::Melee},
      {"melee_torch", WeaponClass::Melee},
      {"melee_lantern", WeaponClass::Melee},
      {"revolver_cattleman", WeaponClass::Gun},
      {"revolver_schofield", WeaponClass::Gun},
      {"revolver_doubleaction", WeaponClass::Gun},
      {"revolver_lemat", WeaponClass::Gun},
      {"revolver_navy", WeaponClass::Gun},
      {"pistol_volcanic", WeaponClass::Gun},
      {"pistol_mauser", WeaponClass::Gun},
      {"pistol_semiauto", WeaponClass::Gun},
      {"pistol_m1899", WeaponClass::Gun},
      {"repeater_carbine", WeaponClass::Gun},
      {"repeater_winchester", WeaponClass::Gun},
      {"repeater_henry", WeaponClass::Gun},
      {"repeater_evans", WeaponClass::Gun},
      {"rifle_boltaction", WeaponClass::Gun},
      {"rifle_springfield", WeaponClass::Gun},
      {"rifle_varmint", WeaponClass::Gun},
      {"sniperrifle_rollingblock", WeaponClass::Gun},
      {"sniperrifle_carcano", WeaponClass::Gun},
      {"shotgun_doublebarrel", WeaponClass::Gun},
      {"shotgun_pump", WeaponClass::Gun},
      {"shotgun_repeating", WeaponClass::Gun},
      {"shotgun_sawedoff", WeaponClass::Gun},
      {"shotgun_semiauto", WeaponClass::Gun},
      {"bow", WeaponClass::Bow},
      {"bow_improved", WeaponClass::Bow},
      {"thrown_throwing_knives", WeaponClass::Throwable},
      {"thrown_tomahawk", WeaponClass::Throwable},
      {"thrown_dynamite", WeaponClass::Throwable},
      {"thrown_molotov", WeaponClass::Throwable},
      {"thrown_bolas", WeaponClass::Throwable},
      {"thrown_poisonbottle", WeaponClass::Throwable},
      {"lasso", WeaponClass::Lasso},
      {"lasso_reinforced", WeaponClass::Lasso},
      {"fishingrod", WeaponClass::FishingRod},
      // Operated from a vehicle or an emplacement, never held.
      {"turret_cannon", WeaponClass::Mounted},
      {"turret_revolving_cannon", WeaponClass::Mounted},
      {"turret_maxim", WeaponClass::Mounted},
      {"turret_gatling", WeaponClass::Mounted},
  };
  std::vector<Weapon> weapons;
  weapons.reserve(std::size(kEntries));
  for (const Entry& entry : kEntries) {
    std::string game_name = "WEAPON_";
    for (const char* c = entry.name; *c != '\0'; ++c) {
      game_name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    weapons.push_back(Weapon{entry.name, joaat(game_name), entry.kind});
  }
  return weapons;
}

// Built on first use and not changed afterwards, so pointers and spans into it stay valid while
// the program runs.
const std::vector<Weapon>& catalogue() {
  static const std::vector<Weapon> weapons = make_catalogue();
  return weapons;
}

std::uint64_t flag(bool value) {
  return value ? 1U : 0U;
}
// A 32-bit integer result fills the low half of the slot, as the game writes it.
std::uint64_t int32(std::int32_t value) {
  // The cast to unsigned stops sign extension: -1 becomes 0x00000000FFFFFFFF, with the high half
  // zero.
  return static_cast<std::uint32_t>(value);
}
// Passes the bits, not the number: 1.0F becomes 0x3F800000.
std::uint64_t float32(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The slot holds a pointer in this process. Zero reads as an empty text; any other value must
// point to a terminated string.
const char* text_at(std::uint64_t address) {
  const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(address));
  return text == nullptr ? "" : text;
}

// Stores exactly 32 bits in the caller's memory. A zero address, which is also what a left-out
// argument gives, skips the write; any other must point to a writable, aligned 32-bit cell.
void write_cell(std::uint64_t address, std::uint32_t value) {
  auto* cell = reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(address));
  if (cell != nullptr) *cell = value;
}

}  // namespace

// Jenkins's one-at-a-time hash over the lower-cased name, so spelling in capitals gives the same
// value. It relies on unsigned 32-bit wrap-around: "a" gives 0xCA2E9442, and an empty name gives
// 0.
std::uint32_t joaat(std::string_view name) {
  std::uint32_t hash = 0;
  for (char c : name) {
    // The inner cast keeps bytes above 0x7F from reaching tolower as negative values, which is
    // undefined.
    hash += static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
    hash += hash << 10;
    hash ^= hash >> 6;
  }
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

std::span<const Weapon> weapon_catalogue() {
  return catalogue();
}

// Takes the catalogue's short lower-case name, compared exactly: "bow" is found, "BOW" and
// "WEAPON_BOW" give nullptr.
const Weapon* find_weapon(std::string_view name) {
  for (const Weapon& weapon : catalogue()) {
    if (weapon.name == name) return &weapon;
  }
  return nullptr;
}

const Weapon* find_weapon(std::uint32_t hash) {
  for (const Weapon& weapon : catalogue()) {
    if (weapon.hash == hash) return &weapon;
  }
  return nullptr;
}

std::string_view native_name(std::uint64_t hash) {
  struct Name {
    std::uint64_t hash;
    std::string_view name;
  };
  static constexpr Name kNames[] = {
      {natives::kPlayerCharacter, "player_character"},
      {natives::kPlayerId, "player_id"},
      {natives::kPlayerHasControl, "player_has_control"},
      {natives::kMenuOpen, "menu_open"},
      {natives::kWeaponInHand, "weapon_in_hand"},
      {natives::kOperatedWeapon, "operated_weapon"},
      {natives::kReloading, "reloading"},
      {natives::kGrappling, "grappling"},
      {natives::kGrappled, "grappled"},
      {natives::kInMelee, "in_melee"},
      {natives::kIsThrowable, "is_throwable"},
      {natives::kIsBow, "is_bow"},
      {natives::kIsLasso, "is_lasso"},
      {natives::kIsGun, "is_gun"},
      {natives::kLassoHasTarget, "lasso_has_target"},
      {natives::kAiming, "aiming"},
      {natives::kWeaponReady, "weapon_ready"},
      {natives::kWeaponObject, "weapon_object"},
      {natives::kWeaponWear, "weapon_wear"},
      {natives::kShooting, "shooting"},
      {natives::kPlayerDead, "player_dead"},
      {natives::kTargetedEntity, "targeted_entity"},
      {natives::kEntityModel, "entity_model"},
      {natives::kModelIsHorse, "model_is_horse"},
      {natives::kHealth, "health"},
      {natives::kMaxHealth, "max_health"},
      {natives::kHealthOverpowered, "health_overpowered"},
      {natives::kRiding, "riding"},
      {natives::kMount, "mount"},
      {natives::kStamina, "stamina"},
      {natives::kMaxStamina, "max_stamina"},
      {natives::kMakeText, "make_text"},
      {natives::kSetObjective, "set_objective"},
      {natives::kPrintObjective, "print_objective"},
      {natives::kClearObjective, "clear_objective"},
  };
  for (const Name& entry : kNames) {
    if (entry.hash == hash) return entry.name;
  }
  return "unknown";
}

const Entity* GameModel::entity(std::uint64_t handle) const {
  // Handle 0 means no entity; without this check it would match an entity whose own handle is 0.
  if (handle == 0) return nullptr;
  // If two entities share a handle, the first in this order wins. The mount is found by its handle
  // even while the character is not riding.
  for (const Entity* candidate : {&state.character, &state.mount, &state.target}) {
    if (candidate->handle == handle) return candidate;
  }
  return nullptr;
}

namespace {
// A model of 0 counts as unset and is replaced by a default that fits is_horse, so the model
// reported and the horse test below agree.
std::uint32_t answered_model(const Entity& entity) {
  if (entity.model != 0) return entity.model;
  return entity.is_horse ? kDefaultHorseModel : kDefaultHumanModel;
}
}  // namespace

std::uint64_t GameModel::call(std::uint64_t hash, std::span<const std::uint64_t> args) {
  // Runs even when a result is forced, so cells are still written and notices, texts and the
  // unknown-call count still change; forcing replaces the return value alone.
  std::uint64_t result = answer(hash, args);
  if (auto forced = forced_results.find(hash); forced != forced_results.end())
    result = forced->second;
  // The record holds the result the caller gets, forced or not, and its own copy of the arguments,
  // since the span belongs to the caller.
  if (recording) calls_.push_back(NativeCall{hash, {args.begin(), args.end()}, result});
  return result;
}

// Arguments are compared as whole slots: a handle or id pushed with stray high bits is not the
// character's, just as the game would not find it.
std::uint64_t GameModel::answer(std::uint64_t hash, std::span<const std::uint64_t> args) {
  // A left-out argument reads as 0 instead of running past the span. It can therefore match a
  // character handle or player id that is itself 0.
  auto arg = [&](std::size_t i) -> std::uint64_t { return i < args.size() ? args[i] : 0; };
  const bool on_character = arg(0) == state.character.handle;
  const bool on_player = arg(0) == state.player_id;
  const Weapon* held = find_weapon(state.weapon_in_hand);
  // A value above 32 bits is not cut down to fit, as that could turn it into a real weapon's hash.
  // Such values and unlisted hashes count as Unarmed, so the four kind checks below answer 0 for
  // them.
  auto weapon_kind = [&](std::uint64_t weapon_hash) {
    const Weapon* weapon =
        weapon_hash > 0xFFFFFFFFU ? nullptr : find_weapon(static_cast<std::uint32_t>(weapon_hash));
    return weapon == nullptr ? WeaponClass::Unarmed : weapon->kind;
  };
  // True for listed weapons other than the unarmed entry; a hash missing from the catalogue does
  // not count here.
  const bool armed = held != nullptr && held->kind != WeaponClass::Unarmed;

  switch (hash) {
    case natives::kPlayerCharacter:
      return state.character.handle;
    case natives::kPlayerId:
      return state.player_id;
    case natives::kPlayerHasControl:
      return flag(on_player && state.has_control);
    case natives::kMenuOpen:
      return flag(state.menu_open);
    case natives::kWeaponInHand: {
      if (!on_character) return 0;
      static const std::uint32_t unarmed = joaat("WEAPON_UNARMED");
      // The cell is filled even when the answer is 0: with nothing in hand it gets the unarmed
      // hash. The flag compares hashes and does not look in the catalogue, so an unlisted weapon
      // still answers 1.
      write_cell(arg(1), state.weapon_in_hand == 0 ? unarmed : state.weapon_in_hand);
      return flag(state.weapon_in_hand != 0 && state.weapon_in_hand != unarmed);
    }
    case natives::kOperatedWeapon:
      // Nothing operated: the game leaves the cell as it was.
      if (!on_character || state.operated_weapon == 0) return 0;
      write_cell(arg(1), state.operated_weapon);
      return 1;
    case natives::kReloading:
      return flag(on_character && state.reloading);
    case natives::kGrappling:
      return flag(on_character && state.grappling);
    case natives::kGrappled:
      return flag(on_character && state.grappled);
    case natives::kInMelee:
      return flag(on_character && state.in_melee);
    case natives::kIsThrowable:
      return flag(weapon_kind(arg(0)) == WeaponClass::Throwable);
    case natives::kIsBow:
      return flag(weapon_kind(arg(0)) == WeaponClass::Bow);
    case natives::kIsLasso:
      return flag(weapon_kind(arg(0)) == WeaponClass::Lasso);
    case natives::kIsGun:
      return flag(weapon_kind(arg(0)) == WeaponClass::Gun);
    case natives::kLassoHasTarget:
      return flag(on_character && state.lasso_has_target);
    case natives::kAiming:
      return flag(on_player && state.aiming);
    case natives::kWeaponReady:
      return flag(on_character && state.weapon_ready);
    case natives::kWeaponObject:
      return on_character && armed ? state.weapon_object : 0;
    case natives::kWeaponWear:
      // Object 0 is refused first, or it would match a state in which weapon_object is 0. The
      // answer is float bits, also for the 0.0F of a mismatch.
      return float32(arg(0) != 0 && arg(0) == state.weapon_object ? state.weapon_wear : 0.0F);
    case natives::kShooting:
      return flag(on_character && state.shooting);
    case natives::kPlayerDead:
      return flag(on_player && state.dead);
    case natives::kTargetedEntity:
      // Without a target the caller's cell keeps its old value, so the return value has to be
      // checked before the cell is used.
      if (!on_player || !state.has_target) return 0;
      write_cell(arg(1), state.target.handle);
      return 1;
    case natives::kEntityModel: {
      const Entity* found = entity(arg(0));
      return found == nullptr ? 0 : answered_model(*found);
    }
    case natives::kModelIsHorse: {
      if (arg(0) == 0) return 0;
      for (const Entity* candidate : {&state.character, &state.mount, &state.target}) {
        // The first entity with this model decides, so a custom model takes its answer from that
        // entity's is_horse. A model that no entity has is a horse only if it is the default horse
        // model.
        if (answered_model(*candidate) == arg(0)) return flag(candidate->is_horse);
      }
      return flag(arg(0) == kDefaultHorseModel);
    }
    case natives::kHealth: {
      const Entity* found = entity(arg(0));
      // An unknown handle and a health of 0 give the same answer.
      return found == nullptr ? 0 : int32(found->health);
    }
    case natives::kMaxHealth: {
      const Entity* found = entity(arg(0));
      return found == nullptr ? 0 : int32(found->max_health);
    }
    case natives::kHealthOverpowered: {
      const Entity* found = entity(arg(0));
      return flag(found != nullptr && found->health_core_overpowered);
    }
    case natives::kRiding:
      return flag(on_character && state.riding);
    case natives::kMount:
      // The handle is given out just while riding, though the state may hold a mount at other
      // times.
      return on_character && state.riding ? state.mount.handle : 0;
    case natives::kStamina: {
      const Entity* found = entity(arg(0));
      return float32(found == nullptr ? 0.0F : found->stamina);
    }
    case natives::kMaxStamina: {
      const Entity* found = entity(arg(0));
      return float32(found == nullptr ? 0.0F : found->max_stamina);
    }
    case natives::kMakeText:
      if (arg(0) != 10 || std::strcmp(text_at(arg(1)), "LITERAL_STRING") != 0) return 0;
      text_values_.emplace_back(text_at(arg(2)));
      // The value is the base plus the text's index, not a real address: the first text gives
      // 0x00007E5700000000, the second 0x00007E5700000001.
      return kTextValueBase + (text_values_.size() - 1);
    case natives::kSetObjective:
      // The lower bound is tested first because the unsigned subtraction would wrap below the
      // base. The second text's value cut to 32 bits is 1, which fails here and leaves the earlier
      // notice as it was.
      if (arg(0) >= kTextValueBase && arg(0) - kTextValueBase < text_values_.size()) {
        pending_notice_ = text_values_[arg(0) - kTextValueBase];
        notice_set_ = true;
      }
      return 0;
    case natives::kPrintObjective:
      // Printing does not use the notice up: a second print without a clear adds it again.
      if (notice_set_) notices_.push_back(pending_notice_);
      return 0;
    case natives::kClearObjective:
      notice_set_ = false;
      pending_notice_.clear();
      // Numbering restarts at the base, so a value kept from before the clear is refused, or
      // stands for a newer text once enough have been made. Notices already printed stay.
      text_values_.clear();
      return 0;
    default:
      // A hash without a case is counted and answered with 0, so a test can notice it.
      ++unknown_calls_;
      return 0;
  }
}

}  // namespace sim
