#pragma once
// The texts the two programs can write to their logs and to the game's screen, collected from their
// C++ sources: the string literals that read as a sentence, or that are handed straight to a call
// that logs or shows a notice. A message built from pieces gives each piece.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace docs_test {

struct Literal {
  std::string text;    // adjacent literals joined, escapes decoded
  int line = 0;        // of its first piece, from 1
  std::string before;  // the code just before it, blanks removed, at most a few characters
};

// Every string literal of `source` outside comments, character literals and static_assert, in
// order. Adjacent literals ("a" "b") come as one. Raw strings are taken whole.
std::vector<Literal> string_literals(std::string_view source);

// Whether a literal is message text: it holds two words (runs of two or more letters with a blank
// between them), or it is the whole first argument of log(), writeLog(), say() or showNotice().
bool is_message_text(const Literal& literal);

// Blanks (spaces, tabs, line ends) folded to one space, none at either end.
std::string folded(std::string_view text);

struct Message {
  std::string text;   // folded
  std::string where;  // "service/loop/service.cpp:173"
};

// The message texts of every .cpp and .hpp under `source_root`/service and `source_root`/plugin,
// but for the files and pieces that write no log line and no notice (the console's status line, the
// usage text, the command line that starts padrelay).
std::vector<Message> program_messages(const std::filesystem::path& source_root);

}  // namespace docs_test
