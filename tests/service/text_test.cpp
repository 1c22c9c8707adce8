/*
 * Checks the text helpers on their own, mostly at the edges of their input: splitting into lines
 * and pieces, trimming, reading decimal numbers and making raw bytes printable for the log. The
 * tests share no state, and each table row is one input with its full expected result.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Lines = std::vector<std::string>;

TEST(SplitLines, EveryLineEndAndAnUnendedLastLine) {
  // A line end closes a line and opens none, so "a\n" is one line and an empty text has none. In
  // "a\r\r\nb" the first CR ends "a", and the CR LF after it ends an empty line.
  const struct {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\r\n", {""}},
      {"\r", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\rc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      // CR then LF is one end; LF then CR is two.
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"MODE=OFF\r\nHEALTH=1", {"MODE=OFF", "HEALTH=1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << "text: " << testing::PrintToString(c.text);
  }
}

TEST(Trim, AsciiWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim(" \t a b \r\n\f\v"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("x"), "x");
}

TEST(SplitAt, EverySeparatorMakesAPiece) {
  EXPECT_EQ(split_at("a", '=').size(), 1u);
  EXPECT_EQ(split_at("", '=').size(), 1u);
  // Unlike a line end, a separator at the end still opens a piece: three "=" make four pieces, the
  // last two empty.
  const auto pieces = split_at("a=b==", '=');
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], "a");
  EXPECT_EQ(pieces[1], "b");
  EXPECT_EQ(pieces[2], "");
  EXPECT_EQ(pieces[3], "");
}

TEST(ReadNumber, DecimalNumbersOnly) {
  const struct {
    const char* text;
    double value;
  } numbers[] = {
      {"0", 0.0},
      {"1", 1.0},
      {"-3", -3.0},
      {"+2", 2.0},
      {"0.5", 0.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.25", -0.25},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"2.5e+1", 25.0},
      {"0.100000", 0.1},
      {"007", 7.0},
      {"1e-400", 0.0},  // underflow is the tiny number meant
      {"1234567.000000", 1234567.0},
  };
  for (const auto& n : numbers) {
    const auto value = read_number(n.text);
    ASSERT_TRUE(value.has_value()) << n.text;
    EXPECT_DOUBLE_EQ(*value, n.value) << n.text;
  }

  // The whole text must be the number, so even a space at either end is refused and callers have
  // to trim first. Overflow (1e400) is refused, although underflow above is read as 0.
  const char* not_numbers[] = {
      "",       "nan", "NaN", "-nan",  "inf", "-inf", "infinity", "Infinity", "1e400",
      "-1e999", "0x1", "1,5", "1.2.3", "e5",  "1e",   "1e+",      ".",        "-",
      "+",      "--1", " 1",  "1 ",    "1f",  "abc",  "1_0",      "½",
  };
  for (const char* text : not_numbers) {
    EXPECT_FALSE(read_number(text).has_value()) << text;
  }
}

TEST(EscapeForLog, ControlAndNonUtf8BytesAreEscapedTextStays) {
  const struct {
    // A std::string, because a row holds a NUL byte; that row passes its length, as the literal
    // would otherwise end at the NUL.
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain ASCII, D:\\Play\\DualSense/inputs.dat",
       "plain ASCII, D:\\Play\\DualSense/inputs.dat"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\tCR\rLF\nDEL\x7F", "tab\\x09CR\\x0DLF\\x0ADEL\\x7F"},
      {"caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAE"},
      // A lone continuation byte, a cut sequence, an overlong "/", a surrogate, beyond U+10FFFF.
      {"\x80", "\\x80"},
      {"\xE2\x80", "\\xE2\\x80"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      // U+0085, a C1 control character, in valid UTF-8.
      {"\xC2\x85", "\\xC2\\x85"},
      {"\xC2\xA0", "\xC2\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_log(c.raw), c.shown) << c.shown;
}

}  // namespace
