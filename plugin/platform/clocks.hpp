#pragma once
// The clocks the plug-in reads, each replaceable by tests: local time for the log's stamps, and
// the monotonic time that paces the status file's heartbeat and the once-a-second looks.

#include <chrono>
#include <ctime>

namespace hapticfeed {

using SteadyTime = std::chrono::steady_clock::time_point;

// The clock writeLog reads. Tests set their own; nullptr puts localNow back. Gives the previous
// one.
using LocalClock = std::tm (*)();
LocalClock setLocalClock(LocalClock clock);
std::tm currentLocalTime();

// The monotonic time the status file's heartbeat counts by. Tests set their own; nullptr puts the
// system's steady clock back. Gives the previous one.
using SteadyClock = SteadyTime (*)();
SteadyClock setSteadyClock(SteadyClock clock);
SteadyTime steadyNow();

}  // namespace hapticfeed
