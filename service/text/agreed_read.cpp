/*
 * Repeats a read until two neighbours match, comparing it just with the one before: with two
 * rereads, A, B, B agrees on B, but A, B, A ends unconfirmed.
 */
#include "text/agreed_read.hpp"

#include <utility>

AgreedRead read_until_agreed(const std::function<FileRead()>& read_file, int rereads,
                             const std::function<bool(const FileRead&)>& settled) {
  FileRead read = read_file();
  if (settled(read)) return {std::move(read), true};
  for (int reread = 0; reread < rereads; ++reread) {
    FileRead again = read_file();
    if (again.ok() && again == read) return {std::move(read), true};
    read = std::move(again);
    if (settled(read)) break;
  }
  return {std::move(read), false};
}
