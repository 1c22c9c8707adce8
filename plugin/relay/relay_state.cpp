/*
 * Reads the relay's state file and reduces its KEY=value lines to a link situation, a battery
 * reading and a contest flag. The watch stats the file on each look, parses it again only when the
 * stamp differs, and keeps the results for its accessors, which therefore answer for the last
 * look.
 */
#include "relay/relay_state.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace hapticfeed {

namespace {

// The state file is a few short lines; anything longer is not one.
constexpr std::size_t kMaxStateSize = 4096;

std::string readSmallFile(const std::string& path) {
  std::string text;
  std::FILE* file = openShared(path.c_str(), FileAccess::Read);
  if (file == nullptr) return text;
  char buffer[kMaxStateSize];
  // Text past the buffer's size is cut off, not refused.
  text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
  std::fclose(file);
  return text;
}

// The value of "KEY=" on a line of its own in `text`, without a CR before the line end.
std::string_view valueOf(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The '=' must follow the key at once, so a longer key that begins with this one does not
    // match; the size test keeps line[key.size()] in range. The first matching line wins.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

RelaySituation situationOfState(std::string_view text) {
  namespace link = contract::relay_link;
  const std::string_view value = valueOf(text, contract::relay_key::kLink);
  if (value == link::kUsb || value == link::kBluetooth) return RelaySituation::Connected;
  if (value == link::kReconnecting) return RelaySituation::Lost;
  if (value == link::kNone) return RelaySituation::NoPad;
  return RelaySituation::Unknown;
}

std::optional<PadBattery> batteryOfState(std::string_view text) {
  const std::string_view digits = valueOf(text, contract::relay_key::kBattery);
  const char* const end = digits.data() + digits.size();
  int percent = -1;  // kept by a number from_chars cannot hold
  // The number must fill the whole value: "85" gives 85, while "85%" stops at the sign and "101"
  // is out of range, so both give nullopt.
  if (digits.empty() || std::from_chars(digits.data(), end, percent).ptr != end || percent < 0 ||
      percent > 100) {
    return std::nullopt;
  }
  namespace charge = contract::relay_charge;
  const std::string_view chargeText = valueOf(text, contract::relay_key::kCharge);
  Charge how = Charge::Unknown;
  if (chargeText == charge::kDischarging) how = Charge::Discharging;
  if (chargeText == charge::kCharging) how = Charge::Charging;
  if (chargeText == charge::kFull) how = Charge::Full;
  if (chargeText == charge::kNotCharging) how = Charge::NotCharging;
  return PadBattery{percent, how};
}

bool triggersContestedInState(std::string_view text) {
  return valueOf(text, contract::relay_key::kTriggersContested) == "1";
}

RelaySituation RelayStateWatch::look(const std::string& path, SteadyTime now) {
  const std::optional<FileStamp> stamp = fileStamp(path.c_str());
  if (!stamp) {
    stamp_.reset();
    last_ = RelaySituation::NotRunning;
    return last_;
  }
  if (stamp != stamp_) {
    // False at first sight, true from the second stamp on. A file that vanished has reset stamp_,
    // so its return counts as a first sight again.
    changed_ = stamp_.has_value();
    stamp_ = stamp;
    lastSign_ = now;
    const std::string text = readSmallFile(path);
    told_ = situationOfState(text);
    battery_ = batteryOfState(text);
    contested_ = triggersContestedInState(text);
  }
  if (now - lastSign_ >= kStale) {
    last_ = RelaySituation::NotRunning;
  } else {
    // The text is parsed at first sight already, but its situation is held back until the file was
    // seen to change.
    last_ = changed_ ? told_ : RelaySituation::Unknown;
  }
  return last_;
}

}  // namespace hapticfeed
