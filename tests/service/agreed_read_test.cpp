/*
 * Feeds read_until_agreed scripted reads instead of a real file. Each row lists what successive
 * reads give and which function tells that a read is settled. The test then checks the last read,
 * whether it counts as agreed, and how many reads it took.
 */
#include "text/agreed_read.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

FileRead text(const std::string& content) {
  return FileRead(content);
}

const FileRead kRefused = FileError{FileError::Kind::Other, "refused"};

// As the status reader settles a read: a failure, an empty file and the text in force need no
// second read.
bool as_status(const FileRead& read) {
  return !read.ok() || read.value().empty() || read.value() == "in force";
}

// Settles nothing, so two refused reads get as far as being compared; as_status would end at the
// first.
bool nothing(const FileRead&) {
  return false;
}

TEST(ReadUntilAgreed, TwoReadsInARowAgreeOrTheReadsRunOut) {
  const struct {
    const char* name;
    std::vector<FileRead> reads;  // what the file gives, in order
    // Reads allowed after the first: with 1, the row a, b, c, c stops at b after two reads and
    // never meets its pair.
    int rereads;
    bool (*settled)(const FileRead&);
    FileRead result;
    bool agreed;
    std::size_t made;  // reads made
  } cases[] = {
      {"settled at once", {text("in force"), text("new")}, 4, as_status, text("in force"), true, 1},
      {"refused at once", {kRefused, kRefused}, 4, as_status, kRefused, true, 1},
      {"new text read twice", {text("new"), text("new")}, 4, as_status, text("new"), true, 2},
      {"a mixed read, then a pair",
       {text("ne"), text("new"), text("new")},
       4,
       as_status,
       text("new"),
       true,
       3},
      {"no pair before the reads run out",
       {text("a"), text("b"), text("c"), text("c")},
       1,
       as_status,
       text("b"),
       false,
       2},
      {"a settled read ends the reading unconfirmed",
       {text("new"), text(""), text("")},
       4,
       as_status,
       text(""),
       false,
       2},
      {"a refused read ends it too", {text("new"), kRefused}, 4, as_status, kRefused, false, 2},
      {"refused reads never agree", {kRefused, kRefused}, 1, nothing, kRefused, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the calls and picks the next read; at() throws when more reads are asked for than the
    // row lists.
    std::size_t made = 0;
    const AgreedRead result =
        read_until_agreed([&] { return c.reads.at(made++); }, c.rereads, c.settled);
    EXPECT_EQ(result.read, c.result);
    EXPECT_EQ(result.agreed, c.agreed);
    EXPECT_EQ(made, c.made);
  }
}

}  // namespace
