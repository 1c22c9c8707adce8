#pragma once
// The service's log: plain lines, each written to "padrelay.log" and flushed at once, and printed
// on the console. The driver logs from its own sender thread, so every line is written under one
// lock.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string_view>

class Log {
 public:
  // Creates (truncates) the log file. When it cannot be created, or the name is no regular file
  // (a pipe, a device), says so on `console` once and goes on logging to the console only.
  Log(const std::filesystem::path& file_path, std::ostream& console);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes `text` and, unless `newline` is false, a line end to the file, flushes it, and prints
  // `text` on the console as a line of its own. Control characters and bytes that are not UTF-8
  // are written escaped (see escape_for_log). A console that went away (a closed pipe, a closed
  // terminal) is given up quietly; the file goes on.
  void log(std::string_view text, bool newline = true);

  // Closes the file; later lines go to the console only.
  void close();

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::ostream& console_;
};
