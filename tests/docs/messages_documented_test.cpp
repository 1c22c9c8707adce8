// docs/troubleshooting.md says it holds every message the two programs write, in their logs and on
// the game's screen: every piece of message text in their sources must appear in it, word for word
// (blanks folded, so the page may wrap its lines).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "message_texts.hpp"

namespace docs_test {
namespace {

// The folders service and plugin and the page under docs are all looked up below this path, so
// SOURCE_DIR has to name the source root.
const std::filesystem::path kSource = SOURCE_DIR;

// A file that cannot be opened gives an empty string and no error, so a caller has to check for
// that itself.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ScanCase {
  const char* what;
  const char* source;
  std::vector<std::string> texts;  // the literals found, in order
};

class StringLiterals : public testing::TestWithParam<ScanCase> {};

// Compares the whole list, so a literal missed, split, found twice or out of order fails as well
// as one decoded wrongly.
TEST_P(StringLiterals, AreFoundWholeAndOnlyInCode) {
  std::vector<std::string> texts;
  for (const Literal& literal : string_literals(GetParam().source)) texts.push_back(literal.text);
  EXPECT_EQ(texts, GetParam().texts);
}

// Each case pins one rule of the scan. In the first, "a b " and "c d" become "a b c d", the space
// coming from the end of the first piece. In the last, the static_assert text is dropped but "x y"
// after the semicolon is found, so the exclusion ends with its statement.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringLiterals,
    testing::Values(
        ScanCase{"pieces joined across lines", "log(\"a b \"\n    \"c d\" + x);", {"a b c d"}},
        ScanCase{"escapes decoded",
                 R"(f("say \"hi\"\tto\\ \u2026\x41");)",
                 {"say \"hi\"\tto\\ \u2026A"}},
        ScanCase{"comments skipped", "// \"not this\"\n/* \"nor\nthis\" */ g(\"this\");", {"this"}},
        ScanCase{"character literals are no strings", R"(c == '"' ? "x y" : '\'';)", {"x y"}},
        ScanCase{"a digit separator is no character literal",
                 "n = 1'000; s = \"a b\"; c = 'x';",
                 {"a b"}},
        ScanCase{"raw strings whole", "r = R\"x(a \"b\" )\" c)x\";", {"a \"b\" )\" c"}},
        ScanCase{"separate literals apart", "a(\"one\"); b(\"two\");", {"one", "two"}},
        ScanCase{"static_assert's text is for the compiler",
                 "static_assert(sizeof(int) == 4,\n \"int is four bytes\"); f(\"x y\");",
                 {"x y"}}),
    [](const testing::TestParamInfo<ScanCase>& scan) {
      std::string name;
      // GoogleTest takes only letters, digits and underscores in these names, and they must be
      // unique within the suite. "static_assert's text" turns into static_assert_s_text, so two
      // descriptions must differ in more than their punctuation.
      for (const char c : std::string(scan.param.what)) name += std::isalnum(c) != 0 ? c : '_';
      return name;
    });

struct MessageCase {
  const char* source;
  bool message;
};

class MessageText : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageText, TwoWordsOrHandedToALogOrNotice) {
  const auto literals = string_literals(GetParam().source);
  // Must stop the test on failure, since literals[0] is read next; each source is therefore
  // written with exactly one literal.
  ASSERT_EQ(literals.size(), 1U);
  EXPECT_EQ(is_message_text(literals[0]), GetParam().message) << GetParam().source;
}

// "Closing" is a single word, so the call before it decides: say( makes it a message, catalog(
// does not, though it ends in log(. "Windows error " passes on its two words without any call,
// while ": " has no word and fails even inside log(.
INSTANTIATE_TEST_SUITE_P(Cases, MessageText,
                         testing::Values(MessageCase{R"(x = "settings file loaded";)", true},
                                         MessageCase{R"(log_.log("Closing");)", true},
                                         MessageCase{R"(writeLog( "Closing" );)", true},
                                         MessageCase{R"(say("Closing");)", true},
                                         MessageCase{R"(showNotice("Closing");)", true},
                                         MessageCase{R"(catalog("Closing");)", false},
                                         MessageCase{R"(open("padrelay.log");)", false},
                                         MessageCase{R"(x = "Windows error ";)", true},
                                         MessageCase{R"(x = " | ";)", false},
                                         MessageCase{R"(log(": ");)", false}));

TEST(ProgramMessages, ComeFromBothProgramsAndEveryKindOfCall) {
  const auto messages = program_messages(kSource);
  // One text of each way a message is made, so that a scan that finds nothing cannot pass.
  for (const char* text : {"Closing", "settings file loaded",
                           "padrelay not started:", "DualSense: no controller found by padrelay",
                           "No DualSense found: connect the controller"}) {
    // Compares only the start of the text, so the rest of a message can be reworded without
    // touching this list.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const Message& m) {
      return m.text.starts_with(text);
    })) << text;
  }
  for (const Message& message : messages) {
    // Shows that the usage text's entry in kNotMessages still matches; if it no longer did, that
    // text would turn up here.
    EXPECT_FALSE(message.text.starts_with("usage:")) << message.where;
  }
}

TEST(ProgramMessages, AreAllInTroubleshooting) {
  // The page is folded in the same way as the messages, so a sentence wrapped over two lines is
  // still found as one run of text.
  const std::string page = folded(read_file(kSource / "docs/troubleshooting.md"));
  // An unreadable page stops the test here with one failure, where it would otherwise report each
  // message as missing.
  ASSERT_FALSE(page.empty());
  for (const Message& message : program_messages(kSource)) {
    // The match is exact, letter case and punctuation included. It does not stop at the first
    // failure, so a single run names every text the page lacks, each with its file and line.
    EXPECT_NE(page.find(message.text), std::string::npos)
        << message.where << ": \"" << message.text
        << "\" is not in docs/troubleshooting.md; say there what it means and what to do";
  }
}

}  // namespace
}  // namespace docs_test
