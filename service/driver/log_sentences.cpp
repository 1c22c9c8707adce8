/*
 * Turns facts gathered elsewhere into finished log sentences, with no I/O and no state kept
 * between calls. The holder texts share one way of writing a process; the failure text picks its
 * sentence by the kind of trouble and then appends what is optional. An empty holder list, driver
 * name or detail adds nothing, so those facts can simply be left empty.
 */
#include "driver/log_sentences.hpp"

namespace {

// The pid tells apart processes of the same name: pid 412 named "game" gives "game (pid 412)".
std::string described(const PadHolder& holder) {
  return holder.name + " (pid " + std::to_string(holder.pid) + ")";
}

// A remapper is what gives the game the pad's buttons, so closing it is no answer: it has to share.
const char* const kExclusiveAdvice =
    "a controller remapper (or a game with its own DualSense support) that takes the controller "
    "exclusively; keep it for your input, but turn its exclusive mode off, or let padrelay "
    "through its device hider (add padrelay to the programs it lets see the controller), and "
    "padrelay takes the controller on its next try";

// Begins with "; ", so it can only continue a sentence; callers check first that the driver name
// is not empty.
std::string hiding_note(const std::string& driver) {
  return "; " + driver +
         " is installed, a driver that hides controllers from every program not on its list: if "
         "it hides the DualSense, add padrelay to its allowed applications or stop hiding the "
         "controller";
}

}  // namespace

std::string holder_found_text(const PadHolder& holder) {
  return "also holding the DualSense: " + described(holder);
}

std::string holder_gone_text(const PadHolder& holder) {
  return "no longer holding the DualSense: " + described(holder);
}

std::string triggers_contested_text(const std::vector<PadHolder>& holders) {
  std::string who;
  // An empty `who` marks the first holder, which opens the bracket; later ones get a comma. Pids 3
  // and 7 give " (a (pid 3), b (pid 7))", and no holders leave no bracket at all.
  for (const PadHolder& holder : holders) who += (who.empty() ? " (" : ", ") + described(holder);
  if (!who.empty()) who += ")";
  return "another program keeps changing the DualSense's triggers" + who +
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
             "; install the udev rule 70-dualsense.rules and plug the controller in again (the "
             ".deb package installs it as /usr/lib/udev/rules.d/70-dualsense.rules; an install "
             "from source puts it in lib/udev/rules.d under the install prefix: copy it to "
             "/etc/udev/rules.d)";
    case PadTrouble::LinkUntold:
      return "A DualSense was found but neither the system nor the controller tells whether it is "
             "on USB or Bluetooth (it answered none of the reports that would say); connect it "
             "again";
    case PadTrouble::NotOpened: {
      if (facts.held_exclusively) {
        // One side must be a std::string, as two C strings cannot be joined with +.
        return std::string("A DualSense was found but another program has it to itself: ") +
               kExclusiveAdvice;
      }
      std::string text =
          "A DualSense was found but could not be opened; another program may hold it";
      // The detail goes in before the hiding note, so its brackets stay with the failed open they
      // explain.
      if (!facts.detail.empty()) text += " (" + facts.detail + ")";
      if (!facts.hiding_driver.empty()) text += hiding_note(facts.hiding_driver);
      return text;
    }
    case PadTrouble::FirstReportRefused: {
      // Every link but Bluetooth reads as USB here, PadLink::None too, so the caller has to fill
      // in the link for this trouble.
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
  // Reached only by a value outside the enumerators, as each case above returns.
  return {};
}
