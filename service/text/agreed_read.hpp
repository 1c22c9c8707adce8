#pragma once
// Reading a file against a writer that rewrites it in place: a read that races the writer can find
// part of the new text, or the old text mixed with the new. Text counts once two reads in a row
// give the same bytes.

#include <functional>

#include "platform/files.hpp"

struct AgreedRead {
  FileRead read;  // the last read
  // True when `read` stands: it needed no second read, or the read after it gave the same bytes.
  // False when a read differed from the one before it and the reads ran out, or the differing
  // read needs no second one: `read` is then that last read, unconfirmed.
  bool agreed = false;
};

// Reads with `read_file` until two reads in a row agree (both readable, the same bytes), with at
// most `rereads` reads after the first. A read that `settled` accepts needs no second read: the
// first one stands at once, and a later one ends the reading.
AgreedRead read_until_agreed(const std::function<FileRead()>& read_file, int rereads,
                             const std::function<bool(const FileRead&)>& settled);
