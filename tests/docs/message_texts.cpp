/*
 * Collects message texts by scanning C++ source as characters, without a real parser.
 * program_messages walks the source folders and hands each file to string_literals, which steps
 * through it with one position and one line count that the small readers move forward together.
 * What lies outside literals and comments gathers in a string, whose end tells which call a
 * literal was handed to and whether it sits in a static_assert. is_message_text then picks the
 * literals that count, and folded evens out their blanks so they can be compared with prose.
 */
#include "message_texts.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace docs_test {

namespace {

namespace fs = std::filesystem;

bool is_word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

void append_utf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the body of an ordinary literal from just after its opening quote; `at` ends just after the
// closing quote.
std::string read_quoted(std::string_view source, std::size_t& at, int& line) {
  std::string text;
  while (at < source.size() && source[at] != '"') {
    // The position moves on before the character is looked at, so after a backslash it already
    // stands on the escape letter.
    char c = source[at++];
    if (c == '\n') ++line;
    // A backslash that ends the source has no partner to decode, so it is kept as text.
    if (c != '\\' || at >= source.size()) {
      text += c;
      continue;
    }
    c = source[at++];
    // Reads up to `most` hex digits at the position and moves past them, stopping early at the
    // first character that is no hex digit.
    const auto hex_digits = [&](std::size_t most) {
      std::size_t end = at;
      while (end < source.size() && end - at < most &&
             std::isxdigit(static_cast<unsigned char>(source[end])) != 0) {
        ++end;
      }
      const unsigned long value = std::stoul(std::string(source.substr(at, end - at)), nullptr, 16);
      at = end;
      return value;
    };
    switch (c) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case 'r':
        text += '\r';
        break;
      case 'f':
        text += '\f';
        break;
      case 'v':
        text += '\v';
        break;
      case '0':
        text += '\0';
        break;
      case 'x':
        // \x names a byte, not a code point, so it goes in as it is: \x41 gives A.
        text += static_cast<char>(hex_digits(2));
        break;
      case 'u':
        append_utf8(text, hex_digits(4));
        break;
      case 'U':
        append_utf8(text, hex_digits(8));
        break;
      // A backslash before a line end continues the literal on the next line: nothing is added to
      // the text, but the line still counts.
      case '\n':
        ++line;
        break;
      default:
        text += c;
        break;  // \" \' \\ \?
    }
  }
  ++at;
  return text;
}

// A raw string's body, from just after R"; `at` ends just after its closing delimiter.
std::string read_raw(std::string_view source, std::size_t& at, int& line) {
  const std::size_t open = source.find('(', at);
  // The delimiter is part of what closes the string: in R"x(a "b" )" c)x" the search is for )x"
  // and so passes over the )" in the middle.
  const std::string close = ")" + std::string(source.substr(at, open - at)) + "\"";
  const std::size_t end = source.find(close, open);
  const std::string text(source.substr(open + 1, end - open - 1));
  line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  at = end + close.size();
  return text;
}

// Skips blanks and comments from `at`; counts the lines it passes.
void skip_blanks(std::string_view source, std::size_t& at, int& line) {
  while (at < source.size()) {
    if (source[at] == '\n') {
      ++line;
      ++at;
    } else if (std::isspace(static_cast<unsigned char>(source[at])) != 0) {
      ++at;
    } else if (source.substr(at, 2) == "//") {
      // Stops on the line end, not after it, so that the next turn of the loop counts it.
      at = std::min(source.find('\n', at), source.size());
    } else if (source.substr(at, 2) == "/*") {
      const std::size_t end = std::min(source.find("*/", at + 2), source.size());
      line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(at),
                                          source.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
      // An unclosed comment puts `end` at the size of the source, and two more would pass it.
      at = std::min(end + 2, source.size());
    } else {
      return;
    }
  }
}

// Whether the statement that `code` ends in is a static_assert, whose text is for the compiler.
bool in_static_assert(const std::string& code) {
  // The last semicolon or brace marks where the current statement began; with none, the search
  // covers all the code so far.
  const std::size_t start = code.find_last_of(";{}");
  const std::size_t at = code.find("static_assert", start == std::string::npos ? 0 : start);
  return at != std::string::npos;
}

std::string tail_without_blanks(const std::string& code) {
  std::string tail;
  // Sixteen characters are enough for is_message_text: the longest call it looks for, showNotice(
  // with the character before it, takes twelve.
  for (auto it = code.rbegin(); it != code.rend() && tail.size() < 16; ++it) {
    if (std::isspace(static_cast<unsigned char>(*it)) == 0) tail.insert(tail.begin(), *it);
  }
  return tail;
}

}  // namespace

std::vector<Literal> string_literals(std::string_view source) {
  std::vector<Literal> literals;
  std::string code;  // what came before, outside literals and comments
  std::size_t at = 0;
  int line = 1;
  bool joining = false;  // the last token was a string literal
  while (true) {
    skip_blanks(source, at, line);
    if (at >= source.size()) break;
    const char c = source[at];
    if (c == '"') {
      // A prefix (L, u8, R, u8R...) sits right before the quote; R makes it raw.
      const bool raw = at > 0 && source[at - 1] == 'R';
      // Kept before reading, because the readers move `line` on past any line ends inside the
      // literal.
      const int first_line = line;
      ++at;
      std::string text = raw ? read_raw(source, at, line) : read_quoted(source, at, line);
      // Only blanks and comments can have come since the last literal, as any other character
      // clears `joining`. The joined text keeps the line and the `before` of its first piece.
      if (joining) {
        literals.back().text += text;
      } else if (!in_static_assert(code)) {
        literals.push_back({std::move(text), first_line, tail_without_blanks(code)});
      } else {
        // `joining` stays false here, so a second piece of the same static_assert text is tested
        // again and left out too.
        code += "\"\"";  // joins nothing to a literal that is left out
        continue;
      }
      joining = true;
      continue;
    }
    joining = false;
    // In 1'000 the quote follows a word character and fails this test, so it goes into `code` like
    // any other character. Taken as an opening quote, it would swallow the source up to the next
    // one, strings included.
    if (c == '\'' && (at == 0 || !is_word_char(source[at - 1]) || source[at - 1] == 'L' ||
                      source[at - 1] == 'u' || source[at - 1] == 'U' || source[at - 1] == '8')) {
      // A character literal ('"' among them); a quote after a digit is a digit separator.
      if (at > 0 && std::isdigit(static_cast<unsigned char>(source[at - 1])) != 0 &&
          source[at - 1] != '8') {
        code += source[at++];
        continue;
      }
      ++at;
      while (at < source.size() && source[at] != '\'') at += source[at] == '\\' ? 2U : 1U;
      ++at;
      code += "'c'";
      continue;
    }
    code += c;
    ++at;
  }
  return literals;
}

bool is_message_text(const Literal& literal) {
  static const std::regex two_words(R"([A-Za-z]{2,}[^A-Za-z]*\s[^A-Za-z]*[A-Za-z]{2,})");
  if (std::regex_search(literal.text, two_words)) return true;
  static const std::regex word("[A-Za-z]{2,}");
  // The bracket must be the last thing before the literal, so only a first argument counts. The
  // character before the name keeps catalog( from passing as log(.
  static const std::regex message_call(R"((^|[^A-Za-z0-9_])(log|writeLog|say|showNotice)\($)");
  return std::regex_search(literal.text, word) && std::regex_search(literal.before, message_call);
}

std::string folded(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      blank = true;
      continue;
    }
    // A run of blanks is only remembered, and written as one space when a further character
    // follows. Blanks at the end are therefore never written, and those at the start are dropped
    // because `out` is still empty.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

std::vector<Message> program_messages(const fs::path& source_root) {
  // Text that is no log line and no notice, by file and the start of the text.
  struct NotAMessage {
    const char* file;
    const char* starts_with;  // "" for the whole file
    const char* why;
  };
  // Entries match by exact relative path and by the start of the decoded text, so moving a file or
  // rewording its text means changing its entry as well.
  static constexpr NotAMessage kNotMessages[] = {
      {"service/console/status_format.cpp", "", "the console's status line, never logged"},
      {"service/loop/command_line.cpp", "usage: padrelay", "the usage text, printed on request"},
      {"plugin/platform/platform_posix.cpp", "cd \"$1\"", "the shell line that starts padrelay"},
  };
  std::vector<Message> messages;
  for (const char* folder : {"service", "plugin"}) {
    std::vector<fs::path> files;
    // Throws if the folder does not exist, so a wrong `source_root` cannot pass for a program
    // without messages.
    for (const auto& entry : fs::recursive_directory_iterator(source_root / folder)) {
      if (entry.is_regular_file() &&
          (entry.path().extension() == ".cpp" || entry.path().extension() == ".hpp")) {
        files.push_back(entry.path());
      }
    }
    // Directory order is unspecified; sorting gives the messages the same order on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // Forward slashes on every platform, as the paths in kNotMessages are written.
      const std::string name = fs::relative(file, source_root).generic_string();
      std::ifstream in(file, std::ios::binary);
      std::stringstream source;
      source << in.rdbuf();
      for (const Literal& literal : string_literals(source.str())) {
        if (!is_message_text(literal)) continue;
        const bool excluded = std::any_of(
            std::begin(kNotMessages), std::end(kNotMessages), [&](const NotAMessage& n) {
              return name == n.file && literal.text.starts_with(n.starts_with);
            });
        if (excluded) continue;
        messages.push_back({folded(literal.text), name + ":" + std::to_string(literal.line)});
      }
    }
  }
  return messages;
}

}  // namespace docs_test
