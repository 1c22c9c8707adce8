#pragma once
// Linux: which processes hold a device node open, from a proc file system mounted at `proc`
// ("/proc" in the relay, a folder made by a test otherwise).

#include <filesystem>
#include <string>
#include <vector>

#include "driver/pad_sharing.hpp"

// Every process but `self` with an open file whose link under PROC/PID/fd reads `node` exactly, or
// `node` followed by " (deleted)" once the kernel removed the node, named by PROC/PID/comm, in the
// order of their pids. Processes this user may not look into, and
// processes that end during the walk, are left out.
std::vector<PadHolder> processes_holding(const std::filesystem::path& proc, const std::string& node,
                                         int self);
