#pragma once
// The log of pass failures: a failure that repeats every frame (a setting that is not a number
// fails each pass the same way) would otherwise append two lines a frame without end. Its first
// pass is logged in full, then a count at most once a minute while it lasts, and one line when it
// ends. Only the log is spared: the on-screen notice still comes with every failing pass.

#include <chrono>
#include <cstdint>
#include <string>

namespace hapticfeed {

class FailureLog {
 public:
  static constexpr std::chrono::minutes kRepeatInterval{1};

  // A pass failed; `message` is the failure's own line ("Fatal: ...", "No exception captured.").
  void failed(const std::string& message) noexcept;
  // A pass ran to its end.
  void passed() noexcept;

 private:
  void logRepeats() noexcept;

  std::string message_;  // of the failure in progress; empty when none
  std::uint64_t unlogged_ = 0;
  std::uint64_t total_ = 0;
  std::chrono::steady_clock::time_point loggedAt_{};
};

}  // namespace hapticfeed
