/*
 * Covers what the log says about other programs using the pad. HolderRoll is tested as a running
 * record: it is fed one list of holders after another, and its lines report only the changes since
 * the list before, while names gives the current holders. The remaining tests hand facts or
 * holders to pad_trouble_text and answers_stopped_text and check the wording that comes back. Roll
 * lines and the stop sentence are compared whole, the trouble text by fragments.
 */
#include "driver/pad_sharing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared as one whole log line. It follows the line of each newly found Steam process, so two
// arriving in one look bring it twice.
const std::string kSteamAdviceText =
    "Steam: keep Steam Input on for this game (it brings the DualSense's buttons to the game); "
    "Steam sends no trigger effects, and padrelay puts its light bar back when Steam changes it";

// One roll through a run of looks: each look lists what the system found, and what the log says.
TEST(HolderRoll, NamesEachHolderOnceAndSaysWhenItIsGone) {
  // Rows depend on those before them: said holds the difference from the previous look, so moving
  // or removing a row changes what later rows must expect.
  struct Look {
    std::vector<PadHolder> found;
    std::vector<std::string> said;
    // Names are listed once however many pids share them: pids 1300 and 1302 are both steam, and
    // the list is just steam.
    std::vector<std::string> names;
  };
  // Departures are said before arrivals. In the look with pids 1300 and 1302, the lines for 880
  // and 1301 going come first, then 1302 arriving with its advice; 1300 was there already and gets
  // no line.
  const std::vector<Look> looks = {
      {{}, {}, {}},
      {{{1234, "steam"}},
       {"also holding the DualSense: steam (pid 1234)", kSteamAdviceText},
       {"steam"}},
      {{{1234, "steam"}}, {}, {"steam"}},
      // Found twice in one look (the walk met it twice) is still one holder.
      {{{880, "ds-remap"}, {1234, "steam"}, {880, "ds-remap"}},
       {"also holding the DualSense: ds-remap (pid 880)"},
       {"ds-remap", "steam"}},
      {{{880, "ds-remap"}}, {"no longer holding the DualSense: steam (pid 1234)"}, {"ds-remap"}},
      // A new pid is another process, even under a name already named.
      {{{880, "ds-remap"}, {1300, "steam"}, {1301, "steam.exe"}},
       {"also holding the DualSense: steam (pid 1300)", kSteamAdviceText,
        "also holding the DualSense: steam.exe (pid 1301)", kSteamAdviceText},
       {"ds-remap", "steam", "steam.exe"}},
      {{{1300, "steam"}, {1302, "steam"}},
       {"no longer holding the DualSense: ds-remap (pid 880)",
        "no longer holding the DualSense: steam.exe (pid 1301)",
        "also holding the DualSense: steam (pid 1302)", kSteamAdviceText},
       {"steam"}},
      {{},
       {"no longer holding the DualSense: steam (pid 1300)",
        "no longer holding the DualSense: steam (pid 1302)"},
       {}},
  };
  // Must outlive the loop, since it remembers the last look. A new roll for each look would
  // announce steam again in the third row, where silence is expected.
  HolderRoll roll;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE("look " + std::to_string(i));
    // Has to run before names is read, because update is what brings the roll to this look.
    EXPECT_EQ(roll.update(looks[i].found), looks[i].said);
    EXPECT_EQ(roll.names(), looks[i].names);
  }
}

// Recognition goes by the process name: upper case and a longer name starting with steam count,
// while steam later in the name does not.
TEST(HolderRoll, OnlySteamGetsTheSteamAdvice) {
  for (const std::string name : {"steamwebhelper", "Steam", "steam"}) {
    // A fresh roll makes every name a first meeting, although pid 7 is used each time.
    HolderRoll roll;
    const auto said = roll.update({{7, name}});
    // Stops the test here on a wrong count, so that said[1] is not read past the end.
    ASSERT_EQ(said.size(), 2U) << name;
    EXPECT_EQ(said[1], kSteamAdviceText);
  }
  for (const std::string name : {"obs", "gamemoded", "a-steam", "wine64-preloader"}) {
    HolderRoll roll;
    // One line means the holder was announced without advice. For example, a-steam contains the
    // word but must not be taken for Steam.
    EXPECT_EQ(roll.update({{7, name}}).size(), 1U) << name;
  }
}

// The account of a failed open, by what the system told: where another program has the pad to
// itself that is the whole story; a hiding driver is only named as a possible cause.
TEST(PadTroubleText, SaysWhoKeepsThePadInPlainWords) {
  // Facts go in and fragments come out: every part of said must be found in the sentence, and no
  // part of not_said may be.
  struct Case {
    std::string name;
    // The second value decides between a known and a guessed cause. With true, the text says
    // another program has the pad to itself; with false, it only says one may hold it or that the
    // pad may be unplugged.
    PadTroubleFacts facts;
    std::vector<std::string> said;
    std::vector<std::string> not_said;
  };
  const std::string kHidden =
      "; HidHide is installed, a driver that hides controllers from every program not on its "
      "list: if it hides the DualSense, add padrelay to its allowed applications or stop hiding "
      "the controller";
  // Shared by the two rows whose exclusive flag is true, one failing at the open and one at the
  // first report, so both must give the same advice.
  const std::string kTheOther =
      "close the program that took it (a controller remapper, or a game with its own DualSense "
      "support), and padrelay takes the controller on its next try";
  // The sharing row passes both HidHide and the system's message, and expects neither in the text,
  // because the known cause replaces them. The refused open without that flag does quote the
  // system, in brackets after the sentence.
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
        "/dev/hidraw3; install the udev rule 70-dualsense.rules (from packaging/linux) and plug "
        "the controller in again"},
       {"HidHide"}},
      {"link untold",
       {PadTrouble::LinkUntold, false, "", PadLink::None, "", ""},
       {"A DualSense was found but neither the system nor the controller tells whether it is on "
        "USB or Bluetooth (it answered none of the reports that would say); connect it again"},
       {}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since all rows share the same two checks below.
    SCOPED_TRACE(c.name);
    const std::string text = pad_trouble_text(c.facts);
    for (const auto& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
    // Guards against surplus advice, which the search above would let through. Rows with an empty
    // list leave additions unchecked.
    for (const auto& part : c.not_said) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
}

// The stop names the holders the system told of, and says nothing of them where it told none.
TEST(AnswersStoppedText, NamesTheHoldersWhereKnown) {
  // Begins with a semicolon so that it can follow either the bare sentence or the closing bracket
  // of the holder list.
  const std::string kTail = "; padrelay stops answering it until it has been quiet for a minute";
  EXPECT_EQ(answers_stopped_text({}), "another program keeps changing the DualSense" + kTail);
  EXPECT_EQ(answers_stopped_text({{1234, "steam"}}),
            "another program keeps changing the DualSense (steam (pid 1234))" + kTail);
  // Two holders share one pair of brackets, in the order passed in: 880 first, then 1234.
  EXPECT_EQ(answers_stopped_text({{880, "ds-remap"}, {1234, "steam"}}),
            "another program keeps changing the DualSense (ds-remap (pid 880), steam (pid 1234))" +
                kTail);
}

}  // namespace
