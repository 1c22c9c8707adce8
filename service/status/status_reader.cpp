#include "status/status_reader.hpp"

#include <utility>

#include "text/agreed_read.hpp"

namespace {

// Reads of new text, at most, before the reading gives up until the next wake.
constexpr int kConfirmingReads = 4;

FileRead not_read_yet() {
  return FileError{{}, "it has not been read yet"};
}

}  // namespace

StatusReader::StatusReader(ReadFile read_file, const Clock& clock)
    : read_file_(std::move(read_file)), clock_(clock), current_(not_read_yet()) {}

// A read that races the plug-in's rewrite in place can mix the old text with the new. The text in
// force needs no confirming, so a file rewritten with the same text costs one read. A read right
// after the writer closed the file is no exception: the next rewrite may already be under way, and
// such reads were seen mixing two texts. New text whose reads never agreed is not acted on: passes
// go by the text in force, and the writer's next close wakes the relay to read again.
//
// An empty read after content is believed only once the file has stayed empty for
// kEmptySettleTime, and the reads prove that it stayed: the same stamp at both ends of the wait,
// no content read between. A loaded machine slows the writer and the relay alike; the relay then
// keeps waking on one rewrite's close to find the next one truncated, and a second of such empty
// reads, each of another rewrite, once turned both triggers off while the game wrote content all
// along. The wait runs from a clock reading taken after the read that began it to the wake's
// reading, taken before the read that ends it, so that no stall of the relay's shortens it.
bool StatusReader::refresh(Clock::TimePoint now) {
  std::optional<FileStamp> stamp;
  const auto read_text = [this, &stamp] {
    StatusRead read = read_file_();
    stamp = read.stamp;
    return std::move(read.text);
  };
  AgreedRead fresh = read_until_agreed(read_text, kConfirmingReads, [this](const FileRead& read) {
    return !read.ok() || read.value().empty() || read == current_;
  });
  const bool empty = fresh.read.ok() && fresh.read.value().empty();
  if (fresh.read.ok() && !empty && !fresh.agreed) {
    empty_.reset();
    return false;
  }
  if (empty && current_.ok() && !current_.value().empty()) {
    // An empty read that ended reads of content, or a file written since the last empty read,
    // starts the wait again.
    if (!empty_ || !fresh.agreed || !stamp || empty_->stamp != stamp) {
      empty_ = {clock_.now(), stamp};
    }
    if (now < empty_->since + kEmptySettleTime) return false;
  }
  empty_.reset();
  const bool changed =
      fresh.read.ok() != current_.ok() || (fresh.read.ok() && fresh.read != current_);
  current_ = std::move(fresh.read);
  return changed;
}

std::optional<Clock::TimePoint> StatusReader::reread_at() const {
  if (!empty_) return std::nullopt;
  return empty_->since + kEmptySettleTime;
}

void StatusReader::read_from(ReadFile read_file) {
  read_file_ = std::move(read_file);
  current_ = not_read_yet();
  empty_.reset();
}

StatusReader::ReadFile status_file_reader(std::filesystem::path path) {
  return [path = std::move(path)] {
    // The stamp after the text: a write that lands between the two changes the stamp, so the
    // empty read is not taken for the same empty file later.
    return StatusRead{read_whole_file(path, kMaxStatusFileSize), file_stamp(path)};
  };
}
