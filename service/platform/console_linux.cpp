/*
 * Asks the kernel whether standard output is a terminal and how many columns its window has.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.hpp"

ConsoleKind prepare_console() {
  return isatty(STDOUT_FILENO) == 1 ? ConsoleKind::Terminal : ConsoleKind::Plain;
}

std::size_t console_columns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}
