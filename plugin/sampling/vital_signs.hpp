#pragma once
// Vital signs: health, the overpowered flag and the stamina pulse rate of the player (or of the
// horse the player targets, and of the mount the player rides).

#include "status/status_record.hpp"

namespace hapticfeed {

// Stores HEALTH, HEALTH_OVERPOWERED, then PULSE_RATE in `record`, each as soon as it is known, so
// a failed setting read keeps what came before it. The vitals gate (the player is dead) stores
// zeros and reads no setting. HealthIndication off gives HEALTH 1.0 and leaves the flag alone;
// StaminaIndication off gives PULSE_RATE 0.0. A ratio that is not a finite number (a maximum of 0)
// gives HEALTH 1.0 and PULSE_RATE 0.0.
void sampleVitalSigns(StatusRecord& record);

}  // namespace hapticfeed
