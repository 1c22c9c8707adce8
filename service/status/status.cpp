/*
 * Decodes a status text in two stages. The lines first fill a Values object with raw trimmed
 * strings, through the pointer that slot returns for a known key; only after the last line are
 * these turned into modes, numbers and flags. So when a key is repeated, an earlier value is never
 * converted and cannot leave a problem behind. Nothing is logged here: bad lines go back to the
 * caller beside the status.
 */
#include "status/status.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "contract/bridge_contract.hpp"
#include "text/text.hpp"

namespace {

namespace key = contract::key;

constexpr std::array<std::pair<std::string_view, Mode>, 12> kModes = {{
    {contract::mode::kOff, Mode::Off},
    {contract::mode::kReload, Mode::Reload},
    {contract::mode::kGrapple, Mode::Grapple},
    {contract::mode::kMelee, Mode::Melee},
    {contract::mode::kFishingRod, Mode::FishingRod},
    {contract::mode::kThrowable, Mode::Throwable},
    {contract::mode::kLassoAttached, Mode::LassoAttached},
    {contract::mode::kGunManual, Mode::GunManual},
    {contract::mode::kGunCock, Mode::GunCock},
    {contract::mode::kCannon, Mode::Cannon},
    {contract::mode::kGunAutomatic, Mode::GunAutomatic},
    {contract::mode::kGunAutomaticPrepare, Mode::GunAutomaticPrepare},
}};

// The match is exact, so the caller has to trim first, as decode_status does.
Mode mode_of(std::string_view text) {
  for (const auto& [name, mode] : kModes) {
    if (text == name) return mode;
  }
  return Mode::Other;
}

// The raw values of the keys the relay reads; the defaults of a file that lacks them.
struct Values {
  // These two have no default, so a missing line stays distinct from one with an empty value.
  std::optional<std::string> mode;
  std::optional<std::string> stiffness;
  std::string pulse_rate = "0";
  std::string health = "1";
  std::string left_trigger_mode = "1";
  std::string overpowered = "0";

  // Asking for the mode or stiffness slot already marks it present, with an empty string for the
  // caller to fill; a null result means a key to pass over.
  std::string* slot(std::string_view name) {
    if (name == key::kMode) return &mode.emplace();
    if (name == key::kStiffness) return &stiffness.emplace();
    if (name == key::kPulseRate) return &pulse_rate;
    if (name == key::kHealth) return &health;
    if (name == key::kLeftTriggerMode) return &left_trigger_mode;
    if (name == key::kHealthOverpowered) return &overpowered;
    return nullptr;
  }
};

}  // namespace

DecodedStatus decode_status(std::string_view text) {
  Values values;
  int count = 0;
  ParseFailures failures;
  for (const std::string& line : split_lines(text)) {
    const auto separators = static_cast<std::size_t>(std::count(line.begin(), line.end(), '='));
    if (separators != 1) {
      if (failures.first.size() < ParseFailures::kKept) {
        const std::string error = separators == 0 ? "the line has no \"=\""
                                                  : "the line has " + std::to_string(separators) +
                                                        " \"=\" where one was expected";
        failures.first.push_back("failed to parse input on line: " + std::to_string(count) +
                                 ", error: " + error);
      }
      ++failures.count;
      continue;
    }
    const std::size_t at = line.find('=');
    if (std::string* value = values.slot(trim(std::string_view(line).substr(0, at)))) {
      *value = std::string(trim(std::string_view(line).substr(at + 1)));
    }
    // A line with an unknown key counts as good too, so it moves the number in later messages.
    ++count;
  }
  Status status;
  if (values.mode) status.mode = mode_of(*values.mode);
  if (values.left_trigger_mode == "0") {
    status.left_trigger = LeftTriggerMode::Off;
  } else if (values.left_trigger_mode == "2") {
    status.left_trigger = LeftTriggerMode::RigidAB;
  }
  // Exactly one of stiffness and stiffness_problem ends up filled.
  if (!values.stiffness) {
    status.stiffness_problem = std::string("the status has no ") + key::kStiffness;
  } else if (const auto stiffness = read_number(*values.stiffness)) {
    status.stiffness = *stiffness;
  } else {
    status.stiffness_problem = "STIFFNESS is not a number: " + *values.stiffness;
  }
  status.health = std::clamp(read_number(values.health).value_or(1.0), 0.0, 1.0);
  const double rate = read_number(values.pulse_rate).value_or(0.0);
  // A rate of 0.05 is raised to 0.2 and 3 is cut to 2, while -1 or unreadable text gives 0.
  status.pulse_rate = rate > 0.0 ? std::clamp(rate, 0.2, 2.0) : 0.0;
  status.overpowered = values.overpowered == "1";
  return {status, std::move(failures)};
}
