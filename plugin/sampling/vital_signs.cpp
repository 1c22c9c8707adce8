/*
 * Takes one reading of the player's vitals and writes it straight into the caller's record. The
 * death check comes first and ends the pass; otherwise health is handled before stamina. Each half
 * looks up its own setting just before use and picks its own target entity, so the two ratios can
 * describe different creatures.
 */
#include "sampling/vital_signs.hpp"

#include <cmath>
#include <cstdint>

#include "contract/bridge_contract.hpp"
#include "host/native_invoker.hpp"
#include "host/natives.hpp"
#include "host/player_character.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

// The entity the player's id is linked to, 0 when the game reports none.
std::uint32_t linkedEntity() {
  const std::uint32_t player = queryPlayerId();
  std::uint32_t cell = 0;
  return nativeFlag(natives::kTargetedEntity, player, &cell) ? cell : 0;
}

}  // namespace

void sampleVitalSigns(StatusRecord& record) {
  const std::uint32_t player = queryPlayerId();
  if (nativeFlag(natives::kPlayerDead, player)) {
    record.health = 0.0F;
    record.pulseRate = 0.0F;
    record.healthOverpowered = false;
    return;
  }
  const std::uint32_t character = playerCharacter();

  if (isSettingEnabled(contract::setting::kHealthIndication)) {
    std::uint32_t healthTarget = character;
    const std::uint32_t derived = nativeInt(natives::kEntityModel, linkedEntity());
    if (nativeFlag(natives::kModelIsHorse, derived)) healthTarget = linkedEntity();
    const auto current = static_cast<std::int32_t>(nativeInt(natives::kHealth, healthTarget));
    const auto maximum = static_cast<std::int32_t>(nativeInt(natives::kMaxHealth, healthTarget));
    // Both operands become float before the division; in integers 150 of 200 would give 0 instead
    // of 0.75. A maximum of 0 yields infinity or NaN, which the next line catches.
    const float health = static_cast<float>(current) / static_cast<float>(maximum);
    record.health = std::isfinite(health) ? health : 1.0F;
    record.healthOverpowered = nativeFlag(natives::kHealthOverpowered, healthTarget, 0);
  } else {
    record.health = 1.0F;
  }

  if (!isSettingEnabled(contract::setting::kStaminaIndication)) {
    record.pulseRate = 0.0F;
    return;
  }
  const std::uint32_t staminaTarget =
      nativeFlag(natives::kRiding, character) ? nativeInt(natives::kMount, character) : character;
  const float current = nativeFloat(natives::kStamina, staminaTarget);
  const float maximum = nativeFloat(natives::kMaxStamina, staminaTarget);
  // Inverted, so the rate grows with exhaustion: 30 of 120 stamina gives 0.75, a full bar gives 0.
  const float pulseRate = 1.0F - current / maximum;
  record.pulseRate = std::isfinite(pulseRate) ? pulseRate : 0.0F;
}

}  // namespace hapticfeed
