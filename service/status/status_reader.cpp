#include "status/status_reader.hpp"

#include <utility>

#include "text/agreed_read.hpp"

namespace {

// Reads of new text, at most, before the last one is taken as it is.
constexpr int kConfirmingReads = 4;

FileRead not_read_yet() {
  return FileError{{}, "it has not been read yet"};
}

}  // namespace

StatusReader::StatusReader(ReadFile read_file)
    : read_file_(std::move(read_file)), current_(not_read_yet()) {}

// A read that races the plug-in's rewrite in place can mix the old text with the new. The text in
// force needs no confirming, so a file rewritten with the same text costs one read. A read right
// after the writer closed the file is no exception: the next rewrite may already be under way, and
// such reads were seen mixing two texts.
FileRead StatusReader::read_confirmed() {
  return read_until_agreed(read_file_, kConfirmingReads,
                           [this](const FileRead& read) {
                             return !read.ok() || read.value().empty() || read == current_;
                           })
      .read;
}

// A busy game or machine can hold the writer up between its truncating open and its write for
// many milliseconds: until the empty file is believed, passes go by the content last read (the
// writer's close wakes the relay before that).
bool StatusReader::refresh(Clock::TimePoint now) {
  FileRead fresh = read_confirmed();
  if (fresh.ok() && fresh.value().empty() && current_.ok() && !current_.value().empty()) {
    if (!empty_since_) empty_since_ = now;
    if (now < *empty_since_ + kEmptySettleTime) return false;
  }
  empty_since_.reset();
  const bool changed = fresh.ok() != current_.ok() || (fresh.ok() && fresh != current_);
  current_ = std::move(fresh);
  return changed;
}

std::optional<Clock::TimePoint> StatusReader::reread_at() const {
  if (!empty_since_) return std::nullopt;
  return *empty_since_ + kEmptySettleTime;
}

void StatusReader::read_from(ReadFile read_file) {
  read_file_ = std::move(read_file);
  current_ = not_read_yet();
  empty_since_.reset();
}

StatusReader::ReadFile status_file_reader(std::filesystem::path path) {
  return [path = std::move(path)] { return read_whole_file(path, kMaxStatusFileSize); };
}
