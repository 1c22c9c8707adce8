#include "relay/relay_state.hpp"

#include <algorithm>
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
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
    at = end + 1;
  }
  return {};
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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

bool steamOnPad(std::string_view text) {
  std::string_view names = valueOf(text, contract::relay_key::kHolders);
  while (!names.empty()) {
    const std::size_t comma = std::min(names.find(','), names.size());
    const std::string_view name = names.substr(0, comma);
    constexpr std::string_view kSteamName = "steam";
    if (name.size() >= kSteamName.size() &&
        std::equal(kSteamName.begin(), kSteamName.end(), name.begin(),
                   [](char want, char got) { return want == lowerAscii(got); })) {
      return true;
    }
    names.remove_prefix(std::min(comma + 1, names.size()));
  }
  return false;
}

RelaySituation RelayStateWatch::look(const std::string& path, SteadyTime now) {
  const std::optional<FileStamp> stamp = fileStamp(path.c_str());
  if (!stamp) {
    stamp_.reset();
    return RelaySituation::NotRunning;
  }
  if (stamp != stamp_) {
    changed_ = stamp_.has_value();
    stamp_ = stamp;
    lastSign_ = now;
    const std::string text = readSmallFile(path);
    told_ = situationOfState(text);
    steam_ = hapticfeed::steamOnPad(text);
  }
  if (now - lastSign_ >= kStale) return RelaySituation::NotRunning;
  return changed_ ? told_ : RelaySituation::Unknown;
}

}  // namespace hapticfeed
