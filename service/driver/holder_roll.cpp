#include "driver/holder_roll.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "driver/log_sentences.hpp"

namespace {

// Steam's process is "steam" on Linux and "steam.exe" where a compatibility layer runs it; its
// helpers ("steamwebhelper") share the prefix but never hold the pad, so the prefix names no other.
bool is_steam(const std::string& name) {
  std::string lower;
  std::transform(name.begin(), name.end(), std::back_inserter(lower),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.starts_with("steam");
}

}  // namespace

std::vector<std::string> HolderRoll::update(std::vector<PadHolder> found) {
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<PadHolder> gone;
  std::set_difference(named_.begin(), named_.end(), found.begin(), found.end(),
                      std::back_inserter(gone));
  std::vector<PadHolder> arrived;
  std::set_difference(found.begin(), found.end(), named_.begin(), named_.end(),
                      std::back_inserter(arrived));
  std::vector<std::string> lines;
  for (const PadHolder& holder : gone) lines.push_back(holder_gone_text(holder));
  for (const PadHolder& holder : arrived) {
    lines.push_back(holder_found_text(holder));
    if (is_steam(holder.name)) lines.push_back(kSteamAdvice);
  }
  named_ = std::move(found);
  return lines;
}

std::vector<std::string> HolderRoll::names() const {
  std::vector<std::string> names;
  for (const PadHolder& holder : named_) {
    if (std::find(names.begin(), names.end(), holder.name) == names.end()) {
      names.push_back(holder.name);
    }
  }
  return names;
}
