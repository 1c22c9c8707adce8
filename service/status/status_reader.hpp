#pragma once
// Reading the status file against its writer. The plug-in truncates and rewrites the file in
// place, so a read can find it mixed or empty for a moment: new text counts once a second read
// gives the same bytes, and an empty read that follows content counts only once the file has
// stayed empty, untouched, for kEmptySettleTime.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "platform/clock.hpp"
#include "platform/files.hpp"

// Status files above this size are refused: the plug-in writes a few hundred bytes.
inline constexpr std::size_t kMaxStatusFileSize = 1024 * 1024;

// One look at the status file: its text, and its stamp taken just after (nothing when that
// failed). Two empty reads with the same stamp found one empty file that nobody wrote meanwhile.
struct StatusRead {
  FileRead text;
  std::optional<FileStamp> stamp;
};

class StatusReader {
 public:
  using ReadFile = std::function<StatusRead()>;

  // How long an empty file that follows content must stay untouched before it is believed.
  static constexpr std::chrono::milliseconds kEmptySettleTime{1000};

  // `clock` is read just after the read that finds the file newly empty, to start the wait: the
  // wake's `now` comes before that read, and a relay held up between the two would start it early.
  StatusReader(ReadFile read_file, const Clock& clock);

  // Reads the file in the wake at `now`; true when the read now in force differs from the one
  // before.
  bool refresh(Clock::TimePoint now);
  // What passes go by: the last read believed ("it has not been read yet" before the first).
  const FileRead& current() const { return current_; }
  // When the file should be read again although nothing says it changed: an empty read is
  // waiting to be believed.
  std::optional<Clock::TimePoint> reread_at() const;
  // Reads another file from now on, afresh.
  void read_from(ReadFile read_file);

 private:
  // An empty file seen after content, waiting to be believed.
  // Without a stamp, no later read can prove the file stayed empty.
  struct EmptyFile {
    Clock::TimePoint since;
    std::optional<FileStamp> stamp;
  };

  ReadFile read_file_;
  const Clock& clock_;
  FileRead current_;
  std::optional<EmptyFile> empty_;
};

// Reads the status file at `path` for a StatusReader.
StatusReader::ReadFile status_file_reader(std::filesystem::path path);
