#pragma once
// The service's log: plain lines, each written to "padrelay.log" and flushed at once, and printed
// on the console. It takes no lock: only the relay's one thread may use it.

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/console.hpp"

class Log {
 public:
  // Creates (truncates) the log file. When it cannot be created, or the name is no regular file
  // (a pipe, a device), says so on `console` once and goes on logging to the console only.
  // `console_kind`: what `console` is; only a terminal shows the status line.
  Log(const std::filesystem::path& file_path, std::ostream& console,
      ConsoleKind console_kind = ConsoleKind::Plain);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Writes `text` and a line end to the file, flushes it, and prints `text` on the console as a
  // line of its own. Control characters and bytes that are not UTF-8 are written escaped (see
  // escape_for_log). A console that went away (a closed pipe, a closed terminal) is given up
  // quietly; the file goes on.
  void log(std::string_view text);

  // Closes the file; later lines go to the console only.
  void close();

  // Keeps `line` on the console's last row, in place, below the log lines: each log line clears it
  // and draws it again after itself. Never written to the file. Does nothing on a Plain console;
  // an empty line takes the status line away.
  void show_status(std::string_view line);
  bool shows_status() const { return console_kind_ != ConsoleKind::Plain; }

 private:
  void erase_status();
  void draw_status();

  std::FILE* file_ = nullptr;
  std::ostream& console_;
  const ConsoleKind console_kind_;
  std::string status_;
  std::size_t status_drawn_ = 0;  // columns the status line took when last drawn
};
