/*
 * Feeds short settings texts to differences_from_plugin and compares the messages it returns with
 * the expected ones, word for word. A message belongs to a line that padrelay and the plug-in read
 * in different ways; text that both read alike yields none. The function takes the text itself, so
 * no file is involved. The cases sit in one table, which a single loop runs through.
 */
#include "settings/settings_diagnosis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Shared ending of the plug-in's verdict on a line it refuses. It is a std::string rather than a
// literal so that the rows can join it to literals on either side with +, which two literals do
// not allow.
const std::string kRejects =
    "rejects it (it is not exactly one name \"=\" value) and keeps the setting as it was";

TEST(DifferencesFromPlugin, NamesEachLineThatTheTwoReadOtherwise) {
  const struct {
    const char* name;
    // Quoted back in the messages with its blanks and carriage returns kept, but cut after 80
    // characters: a line of 100 times x comes back as 80 of them and three dots.
    std::string text;
    // In line order; empty when both read the text alike. The message for a line without "=" also
    // covers what follows it: below [DualSense], the line "B = 2" gets no message of its own,
    // though blanks around "=" are reported elsewhere.
    Lines messages;
  } cases[] = {
      {"the form both read alike", "; comment\n\nInputFilePath=C:/g\r\nHealthIndication=0", {}},
      // The plug-in rejects a line of blanks and padrelay skips it: neither sets anything.
      {"a line of blanks", "  \t\nA=1\n", {}},
      {"blanks around the \"=\"",
       "InputFilePath = D:/x \n",
       {"settings file line 1 \"InputFilePath = D:/x \": padrelay sets \"InputFilePath\" to "
        "\"D:/x\", while the plug-in sets \"InputFilePath \" to \" D:/x \""}},
      {"a section heading ends padrelay's reading",
       "[DualSense]\nInputFilePath=x\nB = 2\n",
       {"settings file line 1 \"[DualSense]\" has no \"=\": padrelay stops reading the settings "
        "there, while the plug-in skips it as a comment or section heading and reads the lines "
        "after it"}},
      {"so does a // comment, after the lines before it",
       "A = 1\n// comment\n",
       {"settings file line 1 \"A = 1\": padrelay sets \"A\" to \"1\", while the plug-in sets "
        "\"A \" to \" 1\"",
        "settings file line 2 \"// comment\" has no \"=\": padrelay stops reading the settings "
        "there, while the plug-in skips it as a comment or section heading and reads the lines "
        "after it"}},
      {"a blank before \";\"",
       " ; note\n",
       {"settings file line 1 \" ; note\" has no \"=\": padrelay stops reading the settings "
        "there, while the plug-in " +
        kRejects + " and reads the lines after it"}},
      {"CR-only line ends",
       "A=1\rInputFilePath=x\r\n",
       {"settings file line 1 \"A=1\rInputFilePath=x\" holds a carriage return without a line "
        "feed: padrelay ends the line there, while the plug-in reads it on as one line and " +
        kRejects}},
      {"a lone CR at the very end",
       "A=1\r",
       {"settings file line 1 \"A=1\r\" holds a carriage return without a line feed: padrelay "
        "ends the line there, while the plug-in reads it on as one line and sets \"A\" to "
        "\"1\r\""}},
      // padrelay ends a line at the lone CR and another at the CR LF: B is its third line.
      {"a CR before a CR LF",
       "A=1\r\r\nB\n",
       {"settings file line 1 \"A=1\r\" holds a carriage return without a line feed: padrelay "
        "ends the line there, while the plug-in reads it on as one line and sets \"A\" to "
        "\"1\r\"",
        "settings file line 3 \"B\" has no \"=\": padrelay stops reading the settings there, while "
        "the plug-in " +
            kRejects + " and reads the lines after it"}},
      {"an empty value",
       "InputFilePath=\n",
       {"settings file line 1 \"InputFilePath=\": padrelay sets \"InputFilePath\" to \"\", while "
        "the plug-in " +
        kRejects}},
      {"a second \"=\"",
       "A=b=c\nB=d=\n",
       {"settings file line 1 \"A=b=c\": padrelay sets \"A\" to \"b\", while the plug-in " +
        kRejects}},
      {"a line the plug-in takes for a comment",
       "/A=1\n",
       {"settings file line 1 \"/A=1\": padrelay sets \"/A\" to \"1\", while the plug-in skips it "
        "as a comment or section heading"}},
      {"long lines are cut",
       std::string(100, 'x') + "\n",
       {"settings file line 1 \"" + std::string(80, 'x') +
        "...\" has no \"=\": padrelay stops reading the settings there, while the plug-in " +
        kRejects + " and reads the lines after it"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so a missing, extra or reordered message fails as well. EXPECT
    // lets the remaining rows run after a mismatch.
    EXPECT_EQ(differences_from_plugin(c.text), c.messages);
  }
}

}  // namespace
