#pragma once
// Adaptive trigger effects from the status map's MODE, LEFT_TRIGGER_MODE and STIFFNESS.

#include <optional>
#include <string_view>

#include "driver/controller.hpp"
#include "status.hpp"

// How strong each trigger's effects are, in percent (the TriggerStrength, LeftTriggerStrength and
// RightTriggerStrength settings). 100 is every byte as the effect tables give it.
struct TriggerStrengths {
  int left = 100;
  int right = 100;
  bool operator==(const TriggerStrengths&) const = default;
};

// Both triggers Off with slot 0 = 0, left first.
void reset_triggers(Controller& controller);

// The left-trigger step, then the mode step. Throws std::runtime_error for a missing MODE or a
// missing or non-numeric STIFFNESS where the mode reads it; any throw leaves the calls made so far
// in force. Only the byte that an effect reads as its strength (strength_slot) is scaled by the
// trigger's strength, truncated and then clamped to 0..255; positions and zone masks are the
// table's at any strength.
void handle_triggers(Controller& controller, const StatusMap& params,
                     TriggerStrengths strengths = {});

// The slot that `kind` reads as a strength: Rigid p2, RigidAB and PulseA p3. None for Pulse (p1
// and p2 are the start and end of the resistance, the firmware picks its force), for PulseB (its
// parameters' meanings are not settled) and for Off.
std::optional<int> strength_slot(TriggerEffect kind);

// `base` × (1 + stiffness), truncated toward zero and clamped to a slot's 0..255. Throws
// std::runtime_error when `stiffness` is no number.
int stiffness_force(int base, std::string_view stiffness);
