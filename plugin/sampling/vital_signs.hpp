#pragma once
// Vital signs: health, the overpowered flag and the stamina pulse rate of the player (or of the
// horse the player targets, and of the mount the player rides).

namespace hapticfeed {

// Stores HEALTH, HEALTH_OVERPOWERED, then PULSE_RATE, each as soon as it is known. The vitals gate
// (the player is dead) stores zeros and reads no setting. HealthIndication off gives HEALTH 1.0 and
// leaves the flag alone; StaminaIndication off gives PULSE_RATE 0.0. A ratio that is not a finite
// number (a maximum of 0) gives HEALTH 1.0 and PULSE_RATE 0.0.
void sampleVitalSigns();

}  // namespace hapticfeed
