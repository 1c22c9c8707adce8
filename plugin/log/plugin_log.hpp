#pragma once
// The plug-in log: time-stamped lines appended to "Tallowmere/Log.log" under the game's working
// folder.

#include <ctime>
#include <string>
#include <string_view>

namespace hapticfeed {

inline constexpr const char* kLogPath = "Tallowmere/Log.log";

// "[day/month/year hour:minute:second] ", no field padded, e.g. "[5/1/2024 9:3:7] ".
std::string logStamp(const std::tm& local);

// Text from outside (a settings line) as it may go into the log: control bytes and bytes that are
// not valid UTF-8 as "\xNN", everything else as it is.
std::string escapeForLog(std::string_view text);

// Appends the stamp, the message as given and a line end. The file is opened and closed per message
// and never kept open; a missing folder or any file error drops the message silently.
void writeLog(std::string_view message) noexcept;

}  // namespace hapticfeed
