#pragma once

#include <cstddef>
// What the relay's console (standard output) can do. One implementation per platform
// (console_linux.cpp, console_windows.cpp), chosen by the build.

enum class ConsoleKind {
  Plain,           // a file or a pipe: log lines only
  Terminal,        // understands "\x1b[K" (clear to the end of the line)
  TerminalBlanks,  // a console without escape sequences: old text is overwritten with blanks
};

// Finds out what standard output is and, on a console that needs it, turns escape sequences on.
ConsoleKind prepare_console();

// Columns of the terminal's window, for a line that must not wrap; 0 when unknown.
std::size_t console_columns();
