#include "sampling/vital_signs.hpp"

#include <cmath>
#include <cstdint>

#include "core/player_character.hpp"
#include "core/status_record.hpp"
#include "host/native_invoker.hpp"
#include "settings/settings_store.hpp"

namespace hapticfeed {

namespace {

constexpr std::uint64_t kVitalsGate = 0x2E9C3FCB6798F397;
constexpr std::uint64_t kLinkedEntity = 0xAE663DDD99C8A670;
constexpr std::uint64_t kDerivedValue = 0xDA76A9F39210D365;
constexpr std::uint64_t kHealthTargetTest = 0x772A1969F649E902;
constexpr std::uint64_t kCurrentHealth = 0x82368787EA73C0F7;
constexpr std::uint64_t kMaximumHealth = 0x4700A416E8324EF3;
constexpr std::uint64_t kOverpowered = 0x103C2F885ABEB00B;
constexpr std::uint64_t kStaminaTargetTest = 0x460BC76A0E10655E;
constexpr std::uint64_t kStaminaTarget = 0xE7E11B8DCBED1058;
constexpr std::uint64_t kCurrentStamina = 0x775A1CA7893AA8B5;
constexpr std::uint64_t kMaximumStamina = 0xCB42AFE2B613EE55;

// The entity the player's id is linked to, 0 when the game reports none.
std::uint32_t linkedEntity() {
  const std::uint32_t player = queryPlayerId();
  std::uint32_t cell = 0;
  return nativeFlag(kLinkedEntity, player, &cell) ? cell : 0;
}

}  // namespace

void sampleVitalSigns() {
  StatusRecord& record = statusRecord();
  const std::uint32_t player = queryPlayerId();
  if (nativeFlag(kVitalsGate, player)) {
    record.health = 0.0F;
    record.pulseRate = 0.0F;
    record.healthOverpowered = false;
    return;
  }
  const std::uint32_t character = playerCharacter();

  if (isSettingEnabled("HealthIndication")) {
    std::uint32_t healthTarget = character;
    const std::uint32_t derived = nativeInt(kDerivedValue, linkedEntity());
    if (nativeFlag(kHealthTargetTest, derived)) healthTarget = linkedEntity();
    const auto current = static_cast<std::int32_t>(nativeInt(kCurrentHealth, healthTarget));
    const auto maximum = static_cast<std::int32_t>(nativeInt(kMaximumHealth, healthTarget));
    const float health = static_cast<float>(current) / static_cast<float>(maximum);
    record.health = std::isfinite(health) ? health : 1.0F;
    record.healthOverpowered = nativeFlag(kOverpowered, healthTarget, 0);
  } else {
    record.health = 1.0F;
  }

  if (!isSettingEnabled("StaminaIndication")) {
    record.pulseRate = 0.0F;
    return;
  }
  const std::uint32_t staminaTarget =
      nativeFlag(kStaminaTargetTest, character) ? nativeInt(kStaminaTarget, character) : character;
  const float current = nativeFloat(kCurrentStamina, staminaTarget);
  const float maximum = nativeFloat(kMaximumStamina, staminaTarget);
  const float pulseRate = 1.0F - current / maximum;
  record.pulseRate = std::isfinite(pulseRate) ? pulseRate : 0.0F;
}

}  // namespace hapticfeed
