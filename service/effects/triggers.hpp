#pragma once
// The trigger table: the next state of both adaptive triggers from their previous state and the
// status. Each row sets only the slots it names; every other slot, and a trigger a row does not
// set, keeps what the previous state held (so slot 0 keeps 255 from RigidAB when MELEE follows).

#include <optional>
#include <string>

#include "driver/pad_state.hpp"
#include "status/status.hpp"

// How strong each trigger's effects are, in percent (the TriggerStrength, LeftTriggerStrength and
// RightTriggerStrength settings). 100 is every byte as the table gives it.
struct TriggerStrengths {
  int left = 100;
  int right = 100;
  bool operator==(const TriggerStrengths&) const = default;
};

struct TriggerOutcome {
  PadState state;
  // Why the table stopped short, in words ("the status has no MODE"); the state then holds what
  // the steps before the failure set: with LEFT_TRIGGER_MODE 0 and no MODE, the left trigger Off;
  // with no number for STIFFNESS in a manual gun mode, the right trigger Pulse with its old force.
  std::optional<std::string> failure;
};

// The left-trigger step, then the mode step, on `previous`; the light bar is left as it is. Only
// the byte that an effect reads as its strength (strength_slot) is scaled by the trigger's
// strength, truncated and then clamped to 0..255; positions and zone masks are the table's at any
// strength.
TriggerOutcome next_triggers(const PadState& previous, const Status& status,
                             TriggerStrengths strengths = {});

// Both triggers Off with slot 0 = 0, for an empty status file; the light bar is left as it is.
PadState triggers_off(PadState state);

// The slot that `kind` reads as a strength: Rigid p2, RigidAB and PulseA p3. None for Pulse (p1
// and p2 are the start and end of the resistance, the firmware picks its force), for PulseB (its
// parameters' meanings are not settled) and for Off.
std::optional<int> strength_slot(TriggerEffect kind);

// `base` × (1 + stiffness), truncated toward zero and clamped to a slot's 0..255.
int stiffness_force(int base, double stiffness);
