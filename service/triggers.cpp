/*
 * Turns a status map into set_effect and set_force calls on a controller's two triggers.
 * handle_triggers settles the left trigger first and then makes the calls for the mode. Those
 * calls go through apply, which scales the strength slot, except for the gun pulses, whose force
 * comes from stiffness_force. Nothing here calls commit; that is left to the caller.
 */
#include "triggers.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "contract/bridge_contract.hpp"
#include "text.hpp"

namespace {

namespace key = contract::key;
namespace modes = contract::mode;

// The result refers into `params`, so it must not outlive the map's entry.
const std::string& required(const StatusMap& params, const std::string& name) {
  const auto found = params.find(name);
  if (found == params.end()) throw std::runtime_error("the status has no " + name);
  return found->second;
}

// Calls set_effect and then set_force for slots 0, 1, 2... in order; a slot given as -1 is left
// alone. The kind's strength byte is scaled by `strength` percent.
void apply(TriggerControl& trigger, TriggerEffect kind, std::initializer_list<int> slots,
           int strength = 100) {
  trigger.set_effect(kind);
  const std::optional<int> scaled = strength_slot(kind);
  int slot = 0;
  for (const int value : slots) {
    if (value >= 0) {
      // PulseA with {160, 30, 230} at 50 percent sends 160, 30 and 115, since slot 2 is its
      // strength. At 120 percent 230 would become 276 and is held at 255. For a kind without a
      // strength slot the comparison is false for every slot, and the values go out unchanged.
      trigger.set_force(slot, slot == scaled ? std::min(255, value * strength / 100) : value);
    }
    ++slot;
  }
}

constexpr int kKeep = -1;

// Pulse's p2 is where the click ends, not a strength: the strength settings leave it alone.
void gun_pulse(Controller& controller, const StatusMap& params, int base) {
  // The kind is set before STIFFNESS is read: a bad STIFFNESS leaves Pulse with the old force.
  controller.right_trigger().set_effect(TriggerEffect::Pulse);
  controller.right_trigger().set_force(1, stiffness_force(base, required(params, key::kStiffness)));
}

}  // namespace

std::optional<int> strength_slot(TriggerEffect kind) {
  switch (kind) {
    case TriggerEffect::Rigid:
      return 1;
    case TriggerEffect::RigidAB:
    case TriggerEffect::PulseA:
      return 2;
    case TriggerEffect::Off:
    case TriggerEffect::Pulse:
    case TriggerEffect::PulseB:
      return std::nullopt;
  }
  return std::nullopt;
}

// Base 90 with stiffness "0.5" gives 135; with "2" it gives 270, held at 255; "-1" or less gives
// 0.
int stiffness_force(int base, std::string_view stiffness) {
  const auto value = read_number(stiffness);
  if (!value) throw std::runtime_error("STIFFNESS is not a number: " + std::string(stiffness));
  // Clamped as a double first: a huge stiffness must not reach an int conversion out of range.
  const double force = std::trunc(base * (1.0 + *value));
  return static_cast<int>(std::clamp(force, 0.0, 255.0));
}

void reset_triggers(Controller& controller) {
  // No strength is passed, as Off has no slot that would be scaled.
  apply(controller.left_trigger(), TriggerEffect::Off, {0});
  apply(controller.right_trigger(), TriggerEffect::Off, {0});
}

void handle_triggers(Controller& controller, const StatusMap& params, TriggerStrengths strengths) {
  TriggerControl& left = controller.left_trigger();
  TriggerControl& right = controller.right_trigger();
  // The strength is picked by the trigger's address, so pass `left` or `right` themselves.
  auto set = [&](TriggerControl& trigger, TriggerEffect kind, std::initializer_list<int> slots) {
    apply(trigger, kind, slots, &trigger == &left ? strengths.left : strengths.right);
  };

  const auto left_mode = params.find(key::kLeftTriggerMode);
  const bool left_off = left_mode != params.end() && left_mode->second == "0";
  // Done before MODE is looked up, so a status without MODE still turns the left trigger off
  // before the throw.
  if (left_off) {
    set(left, TriggerEffect::Off, {0});
  }
  const std::string& mode = required(params, key::kMode);
  // These modes set the left trigger in the mode step below, so the default effect is skipped for
  // them and the trigger is not set twice.
  const bool mode_sets_left =
      mode == modes::kFishingRod || mode == modes::kMelee || mode == modes::kGrapple;
  if (!left_off && !mode_sets_left) {
    if (left_mode != params.end() && left_mode->second == "2") {
      set(left, TriggerEffect::RigidAB, {255, 90});
    } else {
      set(left, TriggerEffect::Rigid, {kKeep, 50});
    }
  }

  // A mode that matches no branch makes no call on the right trigger; the left one has had its
  // step by then. Melee and grapple likewise touch the left trigger alone.
  if (mode == modes::kOff) {
    reset_triggers(controller);
  } else if (mode == modes::kGunManual) {
    gun_pulse(controller, params, 90);
  } else if (mode == modes::kGunCock) {
    gun_pulse(controller, params, 20);
  } else if (mode == modes::kThrowable) {
    set(right, TriggerEffect::PulseA, {160, 30, 230});
  } else if (mode == modes::kGunAutomaticPrepare) {
    set(right, TriggerEffect::Rigid, {30, 255});
  } else if (mode == modes::kGunAutomatic) {
    set(right, TriggerEffect::PulseB, {9, 190});
  } else if (mode == modes::kCannon) {
    set(right, TriggerEffect::PulseA, {255, 200, 255});
  } else if (mode == modes::kReload) {
    set(right, TriggerEffect::Off, {0});
  } else if (mode == modes::kFishingRod) {
    set(left, TriggerEffect::Rigid, {kKeep, 50});
    set(right, TriggerEffect::Pulse, {kKeep, 30});
  } else if (mode == modes::kLassoAttached) {
    set(right, TriggerEffect::Rigid, {kKeep, 190});
  } else if (mode == modes::kMelee) {
    set(left, TriggerEffect::Rigid, {kKeep, 10});
  } else if (mode == modes::kGrapple) {
    set(left, TriggerEffect::Rigid, {kKeep, 120});
  }
}
