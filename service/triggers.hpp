#pragma once
// Adaptive trigger effects from the status map's MODE, LEFT_TRIGGER_MODE and STIFFNESS.

#include <string_view>

#include "driver/controller.hpp"
#include "status.hpp"

// The TriggerStrength setting's default: every force as the effect tables give it.
inline constexpr int kDefaultTriggerStrength = 100;  // percent

// Both triggers Off with slot 0 = 0, left first.
void reset_triggers(Controller& controller);

// The left-trigger step, then the mode step. Throws std::runtime_error for a missing MODE or a
// missing or non-numeric STIFFNESS where the mode reads it; any throw leaves the calls made so far
// in force. Every force is scaled by `strength` percent, truncated, before it is clamped to 0..255.
void handle_triggers(Controller& controller, const StatusMap& params,
                     int strength = kDefaultTriggerStrength);

// `base` × (1 + stiffness) × `strength` / 100, truncated toward zero and clamped to a slot's
// 0..255. Throws std::runtime_error when `stiffness` is no number.
int stiffness_force(int base, std::string_view stiffness, int strength = kDefaultTriggerStrength);
