/*
 * Pins the sentences the driver logs when it cannot get a pad and when it stops answering another
 * program's trigger changes. The first test runs a table of facts through pad_trouble_text and
 * searches each result for fragments that must and must not appear. The second compares the whole
 * result of triggers_contested_text for no holder, one and two. The facts are written out in the
 * tables, so no controller is opened here, and a reworded sentence has to be changed in both
 * places.
 */
#include "driver/log_sentences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The account of a failed open, by what the system told: where another program has the pad to
// itself that is the whole story; a hiding driver is only named as a possible cause.
TEST(PadTroubleText, SaysWhoKeepsThePadInPlainWords) {
  // A row is matched by fragments, not by the whole sentence, so it fixes only the wording it
  // lists.
  struct Case {
    std::string name;
    // Filled by position: the kind of trouble, whether another program has the pad to itself, the
    // hiding driver's name (empty for none), the link, the device node and the system's own words.
    // The last two are both strings, so swapping them in the struct would still compile.
    PadTroubleFacts facts;
    std::vector<std::string> said;
    // Needed because a search for said passes with surplus text: the nothing-attached row would
    // still match with the HidHide advice appended, and only this list catches that.
    std::vector<std::string> not_said;
  };
  // Opens with a semicolon because it is joined to a finished sentence. It is expected only while
  // the cause is open: the sharing and access-denied rows also pass HidHide, yet must not mention
  // it.
  const std::string kHidden =
      "; HidHide is installed, a driver that hides controllers from every program not on its "
      "list: if it hides the DualSense, add padrelay to its allowed applications or stop hiding "
      "the controller";
  // Comes after a colon, both for a refused open and for a refused first report, whenever the
  // exclusive flag is true.
  const std::string kTheOther =
      "a controller remapper (or a game with its own DualSense support) that takes the "
      "controller exclusively; keep it for your input, but turn its exclusive mode off, or let "
      "padrelay through its device hider (add padrelay to the programs it lets see the "
      "controller), and padrelay takes the controller on its next try";
  const std::vector<Case> cases = {
      {"nothing attached",
       {PadTrouble::NotFound, false, "", PadLink::None, "", ""},
       {"No DualSense found: connect the controller with a USB cable or pair it over Bluetooth"},
       {"HidHide", "another program"}},
      {"nothing listed while a hiding driver is installed",
       {PadTrouble::NotFound, false, "HidHide", PadLink::None, "", ""},
       {"No DualSense found: connect the controller with a USB cable or pair it over "
        "Bluetooth" +
        kHidden},
       {}},
      {"open refused, cause unknown",
       {PadTrouble::NotOpened, false, "", PadLink::None, "", "Access is denied."},
       {"A DualSense was found but could not be opened; another program may hold it (Access is "
        "denied.)"},
       {"HidHide", "to itself"}},
      {"open refused without the system's words, hiding driver installed",
       {PadTrouble::NotOpened, false, "HidHide", PadLink::None, "", ""},
       {"A DualSense was found but could not be opened; another program may hold it" + kHidden},
       {"()"}},
      {"open refused for sharing",
       {PadTrouble::NotOpened, true, "HidHide", PadLink::None, "",
        "The process cannot access the file"},
       {"A DualSense was found but another program has it to itself: " + kTheOther},
       {"HidHide", "cannot access"}},
      {"opened, first report refused, cause unknown",
       {PadTrouble::FirstReportRefused, false, "", PadLink::Bluetooth, "", ""},
       {"A DualSense was opened over Bluetooth but did not take the first report; it may have "
        "just been unplugged"},
       {"HidHide", "to itself"}},
      {"opened without write access: another program has it to itself",
       {PadTrouble::FirstReportRefused, true, "", PadLink::Usb, "", ""},
       {"A DualSense was opened over USB but another program has it to itself, so it takes no "
        "reports from padrelay: " +
        kTheOther},
       {"unplugged"}},
      {"opened, first report refused, hiding driver installed",
       {PadTrouble::FirstReportRefused, false, "HidHide", PadLink::Usb, "", ""},
       {"A DualSense was opened over USB but did not take the first report; it may have just "
        "been unplugged" +
        kHidden},
       {}},
      {"no access to the device node",
       {PadTrouble::AccessDenied, false, "HidHide", PadLink::None, "/dev/hidraw3", ""},
       {"A DualSense was found but could not be opened: no access to its hidraw device "
        "/dev/hidraw3; install the udev rule 70-dualsense.rules and plug the controller in again "
        "(the .deb package installs it as /usr/lib/udev/rules.d/70-dualsense.rules; an install "
        "from source puts it in lib/udev/rules.d under the install prefix: copy it to "
        "/etc/udev/rules.d)"},
       {"HidHide", "packaging/linux"}},
      {"link untold",
       {PadTrouble::LinkUntold, false, "", PadLink::None, "", ""},
       {"A DualSense was found but neither the system nor the controller tells whether it is on "
        "USB or Bluetooth (it answered none of the reports that would say); connect it again"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = pad_trouble_text(c.facts);
    for (const auto& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    // An empty list checks nothing. The entry "()" belongs to the row without system words: with
    // no detail, the brackets must go as well.
    for (const auto& part : c.not_said) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
}

// The stop names the holders the system told of, and says nothing of them where it told none.
TEST(TriggersContestedText, NamesTheHoldersWhereKnown) {
  const std::string kHead = "another program keeps changing the DualSense's triggers";
  const std::string kTail = "; padrelay stops answering it until it has been quiet for a minute";
  // With no holders the brackets vanish too, leaving head and tail joined directly.
  EXPECT_EQ(triggers_contested_text({}), kHead + kTail);
  EXPECT_EQ(triggers_contested_text({{1234, "steam"}}), kHead + " (steam (pid 1234))" + kTail);
  // Holders keep the order given and are parted by a comma, each with its own pid.
  EXPECT_EQ(triggers_contested_text({{880, "ds-remap"}, {1234, "steam"}}),
            kHead + " (ds-remap (pid 880), steam (pid 1234))" + kTail);
}

}  // namespace
