#pragma once
// The other programs that hold the pad, as the log names them: each once while it stays, and said
// gone once it left.

#include <string>
#include <vector>

#include "driver/hid_transport.hpp"

// The holders named so far. Asked only at the moments the driver looks (open, a failed write, the
// pad's return), never on a timer, so a holder that came and went between two looks is never named.
class HolderRoll {
 public:
  // The log lines for the holders found now: those gone since the last look, then those new, each
  // Steam process followed by the advice. Holders named before and still there give no line.
  std::vector<std::string> update(std::vector<PadHolder> found);
  // The names of the holders now known, each once, in the order of their pids.
  std::vector<std::string> names() const;
  const std::vector<PadHolder>& holders() const { return named_; }

 private:
  std::vector<PadHolder> named_;  // sorted
};
