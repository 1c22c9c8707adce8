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

#include "natives.hpp"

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

// The natives the plug-in calls, by what they ask (one table, shared with the plug-in).
namespace natives = hapticfeed::natives;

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
