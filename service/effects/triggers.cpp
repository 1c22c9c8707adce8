#include "effects/triggers.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr int kKeep = -1;

// Sets the effect and then slots 0, 1, 2... in order; a slot given as kKeep keeps its value. The
// kind's strength byte is scaled by `strength` percent.
void set(TriggerState& trigger, TriggerEffect kind, std::initializer_list<int> slots,
         int strength = 100) {
  trigger.effect = kind;
  const std::optional<int> scaled = strength_slot(kind);
  int slot = 0;
  for (const int value : slots) {
    if (value != kKeep) {
      trigger.forces[static_cast<std::size_t>(slot)] =
          static_cast<std::uint8_t>(slot == scaled ? std::min(255, value * strength / 100) : value);
    }
    ++slot;
  }
}

void off(TriggerState& trigger) {
  set(trigger, TriggerEffect::Off, {0});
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

int stiffness_force(int base, double stiffness) {
  // Clamped as a double first: a huge stiffness must not reach an int conversion out of range.
  const double force = std::trunc(base * (1.0 + stiffness));
  return static_cast<int>(std::clamp(force, 0.0, 255.0));
}

PadState triggers_off(PadState state) {
  off(state.left);
  off(state.right);
  return state;
}

TriggerOutcome next_triggers(const PadState& previous, const Status& status,
                             TriggerStrengths strengths) {
  TriggerOutcome outcome{previous, std::nullopt};
  TriggerState& left = outcome.state.left;
  TriggerState& right = outcome.state.right;
  const auto left_set = [&](TriggerEffect kind, std::initializer_list<int> slots) {
    set(left, kind, slots, strengths.left);
  };
  const auto right_set = [&](TriggerEffect kind, std::initializer_list<int> slots) {
    set(right, kind, slots, strengths.right);
  };

  if (status.left_trigger == LeftTriggerMode::Off) off(left);
  if (!status.mode) {
    outcome.failure = "the status has no MODE";
    return outcome;
  }
  const Mode mode = *status.mode;
  const bool mode_sets_left =
      mode == Mode::FishingRod || mode == Mode::Melee || mode == Mode::Grapple;
  if (status.left_trigger != LeftTriggerMode::Off && !mode_sets_left) {
    if (status.left_trigger == LeftTriggerMode::RigidAB) {
      left_set(TriggerEffect::RigidAB, {255, 90});
    } else {
      left_set(TriggerEffect::Rigid, {kKeep, 50});
    }
  }

  // Pulse's p2 is where the click ends, not a strength: the strength settings leave it alone. The
  // kind is set before the stiffness is read: a bad STIFFNESS leaves Pulse with the old force.
  const auto gun_pulse = [&](int base) {
    right.effect = TriggerEffect::Pulse;
    if (!status.stiffness) {
      outcome.failure = status.stiffness_problem;
      return;
    }
    right.forces[1] = static_cast<std::uint8_t>(stiffness_force(base, *status.stiffness));
  };

  switch (mode) {
    case Mode::Off:
      off(left);
      off(right);
      break;
    case Mode::GunManual:
      gun_pulse(90);
      break;
    case Mode::GunCock:
      gun_pulse(20);
      break;
    case Mode::Throwable:
      right_set(TriggerEffect::PulseA, {160, 30, 230});
      break;
    case Mode::GunAutomaticPrepare:
      right_set(TriggerEffect::Rigid, {30, 255});
      break;
    case Mode::GunAutomatic:
      right_set(TriggerEffect::PulseB, {9, 190});
      break;
    case Mode::Cannon:
      right_set(TriggerEffect::PulseA, {255, 200, 255});
      break;
    case Mode::Reload:
      off(right);
      break;
    case Mode::FishingRod:
      left_set(TriggerEffect::Rigid, {kKeep, 50});
      right_set(TriggerEffect::Pulse, {kKeep, 30});
      break;
    case Mode::LassoAttached:
      right_set(TriggerEffect::Rigid, {kKeep, 190});
      break;
    case Mode::Melee:
      left_set(TriggerEffect::Rigid, {kKeep, 10});
      break;
    case Mode::Grapple:
      left_set(TriggerEffect::Rigid, {kKeep, 120});
      break;
    case Mode::Other:
      break;
  }
  return outcome;
}
