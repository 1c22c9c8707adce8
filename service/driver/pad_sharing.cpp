/*
 * Remembers which other processes hold the pad and words the log lines about them and about a pad
 * that could not be taken. Each look passes its holders to update(), which compares them with the
 * list of the look before, returns lines for the differences and keeps the new list for names()
 * and the next look. That comparison rests on both lists being sorted and free of duplicates. The
 * sentence functions use nothing but their arguments.
 */
#include "driver/pad_sharing.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace {

std::string described(const PadHolder& holder) {
  return holder.name + " (pid " + std::to_string(holder.pid) + ")";
}

// Steam's process is "steam" on Linux and "steam.exe" where a compatibility layer runs it; its
// helpers ("steamwebhelper") share the prefix but never hold the pad, so the prefix names no other.
bool is_steam(const std::string& name) {
  std::string lower;
  // Lower case makes "Steam.exe" match as well. The unsigned char matters: std::tolower is
  // undefined for negative values other than EOF, which a plain char can hold.
  std::transform(name.begin(), name.end(), std::back_inserter(lower),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.starts_with("steam");
}

const char* const kExclusiveAdvice =
    "close the program that took it (a controller remapper, or a game with its own DualSense "
    "support), and padrelay takes the controller on its next try";

// Written as the tail of a sentence, hence the leading "; "; it is called only with a driver name
// that is not empty.
std::string hiding_note(const std::string& driver) {
  return "; " + driver +
         " is installed, a driver that hides controllers from every program not on its list: if "
         "it hides the DualSense, add padrelay to its allowed applications or stop hiding the "
         "controller";
}

}  // namespace

std::vector<std::string> HolderRoll::update(std::vector<PadHolder> found) {
  // std::set_difference needs both ranges in the same order, here by pid and then by name. It also
  // counts repeats, so a holder found twice would be announced twice if the duplicates stayed in.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<PadHolder> gone;
  // Pid and name must both match for a holder to count as still there: with pid 5 known as "a" and
  // now found as "b", one line says "a" is gone and another that "b" is holding.
  std::set_difference(named_.begin(), named_.end(), found.begin(), found.end(),
                      std::back_inserter(gone));
  std::vector<PadHolder> arrived;
  std::set_difference(found.begin(), found.end(), named_.begin(), named_.end(),
                      std::back_inserter(arrived));
  std::vector<std::string> lines;
  for (const PadHolder& holder : gone) {
    lines.push_back("no longer holding the DualSense: " + described(holder));
  }
  for (const PadHolder& holder : arrived) {
    lines.push_back("also holding the DualSense: " + described(holder));
    if (is_steam(holder.name)) lines.push_back(kSteamAdvice);
  }
  // Stored only after both differences are taken, as they need the old list. An empty `found`
  // empties the roll, so a holder that returns later is named again.
  named_ = std::move(found);
  return lines;
}

std::vector<std::string> HolderRoll::names() const {
  std::vector<std::string> names;
  for (const PadHolder& holder : named_) {
    // Several processes can share a name, and the first keeps its place: pids 3 "x", 5 "y" and 9
    // "x" give "x", "y". A search of the result keeps the pid order, which sorting by name would
    // lose.
    if (std::find(names.begin(), names.end(), holder.name) == names.end()) {
      names.push_back(holder.name);
    }
  }
  return names;
}

std::string answers_stopped_text(const std::vector<PadHolder>& holders) {
  std::string who;
  for (const PadHolder& holder : holders) who += (who.empty() ? " (" : ", ") + described(holder);
  // Closes the bracket only if a holder opened it, so with no holders known the sentence reads on
  // without a gap.
  if (!who.empty()) who += ")";
  return "another program keeps changing the DualSense" + who +
         "; padrelay stops answering it until it has been quiet for a minute";
}

std::string pad_trouble_text(const PadTroubleFacts& facts) {
  // A program that has the pad to itself explains the failure whole; a hiding driver is only a
  // possible cause, so it is added as one.
  switch (facts.trouble) {
    case PadTrouble::NotFound: {
      std::string text =
          "No DualSense found: connect the controller with a USB cable or pair it over Bluetooth";
      if (!facts.hiding_driver.empty()) text += hiding_note(facts.hiding_driver);
      return text;
    }
    case PadTrouble::AccessDenied:
      return "A DualSense was found but could not be opened: no access to its hidraw device " +
             facts.path +
             "; install the udev rule 70-dualsense.rules (from packaging/linux) and plug the "
             "controller in again";
    case PadTrouble::LinkUntold:
      return "A DualSense was found but neither the system nor the controller tells whether it is "
             "on USB or Bluetooth (it answered none of the reports that would say); connect it "
             "again";
    case PadTrouble::NotOpened: {
      // Returns before the detail and the hiding driver are looked at, so neither shows up beside
      // this cause even when filled in.
      if (facts.held_exclusively) {
        return std::string("A DualSense was found but another program has it to itself: ") +
               kExclusiveAdvice;
      }
      std::string text =
          "A DualSense was found but could not be opened; another program may hold it";
      if (!facts.detail.empty()) text += " (" + facts.detail + ")";
      if (!facts.hiding_driver.empty()) text += hiding_note(facts.hiding_driver);
      return text;
    }
    case PadTrouble::FirstReportRefused: {
      // Only Bluetooth is tested for; any other value is worded as USB, so the link must be set
      // before this trouble is reported.
      const std::string link = facts.link == PadLink::Bluetooth ? "Bluetooth" : "USB";
      if (facts.held_exclusively) {
        return "A DualSense was opened over " + link +
               " but another program has it to itself, so it takes no reports from padrelay: " +
               kExclusiveAdvice;
      }
      std::string text = "A DualSense was opened over " + link +
                         " but did not take the first report; it may have just been unplugged";
      if (!facts.hiding_driver.empty()) text += hiding_note(facts.hiding_driver);
      return text;
    }
  }
  // No enumerator gets here; it gives an empty string for a value cast from outside the enum.
  return {};
}
