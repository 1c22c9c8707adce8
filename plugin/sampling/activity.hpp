#pragma once
// The activity classifier: one fixed chain of game questions reduced to a mode and a trigger
// stiffness.

#include "status/status_record.hpp"

namespace hapticfeed {

// Stores MODE in `record`, then reads WeaponDegregationStiffness (on every path, so a bad value
// fails every pass after MODE and before STIFFNESS), then stores STIFFNESS: the held gun's wear
// when the setting is on, 0 otherwise. The first test that holds decides: the gates, the
// character's actions, the weapon in hand, the operated weapon, "OFF".
void classifyActivity(StatusRecord& record);

}  // namespace hapticfeed
