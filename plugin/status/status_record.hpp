#pragma once
// What the samplers measure in a pass and the status file carries.

#include "contract/bridge_contract.hpp"

namespace hapticfeed {

// One of the twelve mode texts of the contract. The record points at it, so no text is built in a
// pass.
using ActivityMode = const char*;
namespace mode = contract::mode;

// The samplers store only finite numbers here.
struct StatusRecord {
  ActivityMode mode = mode::kOff;
  float stiffness = 0.0F;  // weapon wear of a hand gun, 0 otherwise
  float pulseRate = 0.0F;  // 1 - stamina / maximum stamina
  float health = 0.0F;     // health / maximum health
  bool healthOverpowered = false;
};

// The frame loop's record: one for the plug-in's life, never reset, so a value a failed pass did
// not reach keeps what an earlier pass stored.
StatusRecord& statusRecord();

}  // namespace hapticfeed
