#include <unistd.h>

#include "platform/console.hpp"

ConsoleKind prepare_console() {
  return isatty(STDOUT_FILENO) == 1 ? ConsoleKind::Terminal : ConsoleKind::Plain;
}
