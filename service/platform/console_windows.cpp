/*
 * Sorts standard output by whether it has a console mode and whether that mode takes escape
 * sequences.
 */
#include <windows.h>

#include "platform/console.hpp"

ConsoleKind prepare_console() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, which makes it the test for a console.
  if (output == INVALID_HANDLE_VALUE || output == nullptr || !GetConsoleMode(output, &mode)) {
    return ConsoleKind::Plain;
  }
  // Consoles before Windows 10 refuse the flag.
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
      SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return ConsoleKind::Terminal;
  }
  return ConsoleKind::TerminalBlanks;
}

std::size_t console_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both edges are inclusive: columns 0 to 79 give 80.
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}
