#pragma once
// A model of the game, in game terms, that answers the natives the plug-in calls and records every
// call. It stands in for the game wherever the real one is not present: the in-process fake host of
// the unit tests, the simulated game host on Linux and the stand-in host under Wine.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Jenkins one-at-a-time hash of the lower-cased name: the game's own hash of weapon and model
// names.
std::uint32_t joaat(std::string_view name);

enum class WeaponClass { Unarmed, Melee, Gun, Bow, Throwable, Lasso, FishingRod, Mounted };

struct Weapon {
  std::string name;    // as a scenario names it, e.g. "revolver_cattleman"
  std::uint32_t hash;  // joaat("WEAPON_" + upper-case name)
  WeaponClass kind;
};

// The weapons the model knows, by scenario name; nullptr for an unknown name.
const Weapon* find_weapon(std::string_view name);
const Weapon* find_weapon(std::uint32_t hash);
// The whole catalogue, in a fixed order (for listings and tests).
std::span<const Weapon> weapon_catalogue();

// Models an entity answers with when its own `model` is 0 (the derived-value native never gives 0
// for a live entity, and the horse test must tell a horse from a person).
inline constexpr std::uint32_t kDefaultHumanModel = 0x0D7114C9;  // joaat("PLAYER_ZERO")
inline constexpr std::uint32_t kDefaultHorseModel = 0x790B9F4B;  // joaat("A_C_HORSE_MORGAN_BAY")

struct Entity {
  std::uint32_t handle = 0;
  std::uint32_t model = 0;  // model hash
  bool is_horse = false;
  int health = 100;
  int max_health = 100;
  bool health_core_overpowered = false;
  float stamina = 100.0F;
  float max_stamina = 100.0F;
};

// Everything the natives can be asked about the player, in game terms.
struct GameState {
  std::uint32_t player_id = 0;                                        // 0x217E9DC48139933D
  Entity character{.handle = 0x1001, .model = 0, .is_horse = false};  // 0x096275889B8E0EE0
  bool has_control = true;                                            // player gate
  bool menu_open = false;                                             // global gate
  bool dead = false;                                                  // vitals gate
  std::uint32_t weapon_in_hand = 0;                                   // hash; 0 is read as unarmed
  std::uint32_t operated_weapon = 0;  // hash of the vehicle's or emplacement's weapon; 0 none
  bool reloading = false;
  bool grappling = false;
  bool grappled = false;
  bool in_melee = false;
  bool lasso_has_target = false;
  bool aiming = false;
  bool weapon_ready = false;
  std::uint32_t weapon_object = 0x3001;  // handle of the held weapon's object
  float weapon_wear = 0.0F;              // 0 new, 1 worn out
  bool shooting = false;
  bool riding = false;
  Entity mount{.handle = 0x2001, .model = 0, .is_horse = true};
  bool has_target = false;  // the linked-entity query succeeds
  Entity target{.handle = 0x4001, .model = 0, .is_horse = false};
};

// The natives the plug-in calls, by what they tell in game terms.
namespace natives {
inline constexpr std::uint64_t kPlayerCharacter = 0x096275889B8E0EE0;
inline constexpr std::uint64_t kPlayerId = 0x217E9DC48139933D;
inline constexpr std::uint64_t kPlayerHasControl = 0x7964097FCE4C244B;
inline constexpr std::uint64_t kMenuOpen = 0xDB30BEC7A7A5CBD3;
inline constexpr std::uint64_t kWeaponInHand = 0x3A87E44BB9A01D54;
inline constexpr std::uint64_t kOperatedWeapon = 0x1017582BCD3832DC;
inline constexpr std::uint64_t kReloading = 0x24B100C68C645951;
inline constexpr std::uint64_t kGrappling = 0x0E99E3BF11BB6367;
inline constexpr std::uint64_t kGrappled = 0x3BDFCF25B58B0415;
inline constexpr std::uint64_t kInMelee = 0x4E209B2C1EAD5159;
inline constexpr std::uint64_t kIsThrowable = 0x30E7C16B12DA8211;
inline constexpr std::uint64_t kIsBow = 0xC4DEC3CA8C365A5D;
inline constexpr std::uint64_t kIsLasso = 0x6E4E1A82081EABED;
inline constexpr std::uint64_t kIsGun = 0x705BE297EEBDB95D;
inline constexpr std::uint64_t kLassoHasTarget = 0xB65A4DAB460A19BD;
inline constexpr std::uint64_t kAiming = 0x936F967D4BE1CE9D;
inline constexpr std::uint64_t kWeaponReady = 0xB80CA294F2F26749;
inline constexpr std::uint64_t kWeaponObject = 0x3B390A939AF0B5FC;
inline constexpr std::uint64_t kWeaponWear = 0x0D78E1097F89E637;
inline constexpr std::uint64_t kShooting = 0x34616828CD07F1A1;
inline constexpr std::uint64_t kPlayerDead = 0x2E9C3FCB6798F397;
inline constexpr std::uint64_t kTargetedEntity = 0xAE663DDD99C8A670;
inline constexpr std::uint64_t kEntityModel = 0xDA76A9F39210D365;
inline constexpr std::uint64_t kModelIsHorse = 0x772A1969F649E902;
inline constexpr std::uint64_t kHealth = 0x82368787EA73C0F7;
inline constexpr std::uint64_t kMaxHealth = 0x4700A416E8324EF3;
inline constexpr std::uint64_t kHealthOverpowered = 0x103C2F885ABEB00B;
inline constexpr std::uint64_t kRiding = 0x460BC76A0E10655E;
inline constexpr std::uint64_t kMount = 0xE7E11B8DCBED1058;
inline constexpr std::uint64_t kStamina = 0x775A1CA7893AA8B5;
inline constexpr std::uint64_t kMaxStamina = 0xCB42AFE2B613EE55;
inline constexpr std::uint64_t kMakeText = 0xFA925AC00EB830B9;
inline constexpr std::uint64_t kSetObjective = 0xFA233F8FE190514C;
inline constexpr std::uint64_t kPrintObjective = 0xE9990552DEC71600;
inline constexpr std::uint64_t kClearObjective = 0xDFF0D417277B41F8;
}  // namespace natives

// A short readable name of a native the model knows ("weapon_in_hand"), or "unknown".
std::string_view native_name(std::uint64_t hash);

struct NativeCall {
  std::uint64_t hash = 0;
  std::vector<std::uint64_t> args;  // slots as pushed
  std::uint64_t result = 0;         // first result slot as returned
};

class GameModel {
 public:
  GameState state;

  // First result slots to give for a hash in place of the model's answer, whole 64 bits (to check
  // that a caller reads only the low 32 bits, say). Out-parameter cells and notices still follow
  // the model.
  std::map<std::uint64_t, std::uint64_t> forced_results;

  // Off: calls are answered but not kept (benchmarks and long runs).
  bool recording = true;

  // Answers one native: reads arguments from `args` (an out-parameter or text argument is an
  // address in this process), writes out-parameter cells, records the call and returns the first
  // result slot. An unknown hash is recorded, answers 0 and counts in unknown_calls().
  std::uint64_t call(std::uint64_t hash, std::span<const std::uint64_t> args);

  const std::vector<NativeCall>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }
  std::size_t unknown_calls() const { return unknown_calls_; }
  // Texts the script has put on screen through the four notice natives, in order.
  const std::vector<std::string>& notices() const { return notices_; }

 private:
  std::uint64_t answer(std::uint64_t hash, std::span<const std::uint64_t> args);
  const Entity* entity(std::uint64_t handle) const;

  std::vector<NativeCall> calls_;
  std::size_t unknown_calls_ = 0;
  std::vector<std::string> notices_;
  // Text values made by 0xFA925AC00EB830B9 and waiting to be shown, by the handle it returned.
  std::vector<std::string> text_values_;
  std::string pending_notice_;
  bool notice_set_ = false;
};

}  // namespace sim
