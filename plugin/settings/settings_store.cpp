/*
 * Owns the single settings map and answers lookups from it. Values stay text until asked for:
 * isSettingEnabled parses on each call, so a replaced map takes effect at the next lookup, and
 * malformed text throws at that lookup rather than at load. Loading goes through the settings file
 * code, which calls back into installSettings and settingsStore.
 */
#include "settings/settings_store.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "contract/bridge_contract.hpp"
#include "host/player_character.hpp"
#include "settings/settings_file.hpp"

namespace hapticfeed {

namespace {

std::unique_ptr<SettingsMap> store;

bool isStoiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int64_t readStoiInteger(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && isStoiSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Two to the 32nd is past both ends of the signed range, and one more digit on a magnitude below
  // it stays near 43 billion, so 64 bits never overflow however many digits follow.
  constexpr std::int64_t kBeyondInt32 = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  bool anyDigit = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    anyDigit = true;
    // Saturate: only the side of the 32-bit range matters once the number is past it.
    if (magnitude < kBeyondInt32) magnitude = magnitude * 10 + (text[at] - '0');
  }
  if (!anyDigit) throw std::invalid_argument("invalid stoi argument");
  // Negated in 64 bits, so -2147483648 is accepted while +2147483648 is out of range.
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) throw std::out_of_range("stoi argument out of range");
  return value;
}

}  // namespace

SettingsMap defaultSettings() {
  return {
      {contract::setting::kStaminaIndication, "1"},
      {contract::setting::kHealthIndication, "1"},
      {contract::setting::kWeaponDegregationStiffness, "1"},
      {contract::setting::kLeftTriggerMode, "1"},
      {contract::setting::kInputFilePath, "./DualSense"},
      {contract::setting::kLinkNotices, "1"},
      {contract::setting::kStartRelay, "1"},
  };
}

std::string settingsPath() {
  return std::string("DualSense/") + contract::kSettingsFileName;
}

void initSettings() {
  refreshPlayerCharacter();
  loadSettingsFile(settingsPath(), defaultSettings());
}

void installSettings(SettingsMap settings) {
  // Destroys the previous map, so a pointer taken earlier from settingsStore dangles after this.
  store = std::make_unique<SettingsMap>(std::move(settings));
}

SettingsMap* settingsStore() {
  return store.get();
}

std::string getSetting(const std::string& name) {
  if (!store) return {};
  const auto found = store->find(name);
  return found == store->end() ? std::string{} : found->second;
}

bool isSettingEnabled(const std::string& name) {
  const std::string text = getSetting(name);
  if (text.empty()) return false;
  const std::int64_t value = readStoiInteger(text);
  // For example "2" and " 7x" enable, while "-1x" reads as -1 and disables.
  return value != 0 && value != -1;
}

}  // namespace hapticfeed
