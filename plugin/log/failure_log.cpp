#include "log/failure_log.hpp"

#include "log/plugin_log.hpp"
#include "platform/clocks.hpp"

namespace hapticfeed {

namespace {
std::string counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}
}  // namespace

void FailureLog::failed(const std::string& message) noexcept {
  if (total_ > 0 && message == message_) {
    ++total_;
    ++unlogged_;
    if (steadyNow() - loggedAt_ >= kRepeatInterval) logRepeats();
    return;
  }
  passed();  // another failure takes over: the one before has ended
  try {
    message_ = message;
  } catch (...) {
    message_.clear();  // no memory for the copy: the next failure counts as a new one
  }
  total_ = 1;
  unlogged_ = 0;
  loggedAt_ = steadyNow();
  writeLog("Something wrong happened");
  if (!message.empty()) writeLog(message);
}

void FailureLog::passed() noexcept {
  if (total_ == 0) return;
  logRepeats();
  try {
    writeLog("The failure has ended after " +
             counted(total_, " failing pass: ", " failing passes: ") + message_);
  } catch (...) {
    // No memory for the line: the count is lost with it.
  }
  message_.clear();
  total_ = 0;
}

void FailureLog::logRepeats() noexcept {
  if (unlogged_ == 0) return;
  try {
    writeLog("The same failure " + counted(unlogged_, " more time: ", " more times: ") + message_);
  } catch (...) {
    // As above.
  }
  unlogged_ = 0;
  loggedAt_ = steadyNow();
}

}  // namespace hapticfeed
