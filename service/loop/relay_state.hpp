#pragma once
// The relay's state file, padrelay.state beside the status file: what the game's plug-in reads to
// tell the player whether padrelay runs and has a pad. Written whole under a temporary name and
// renamed over the old one, so the reader never sees half of it, when the state changes; touched
// as a heartbeat on wakes the relay has anyway; removed when the relay ends cleanly.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/recurring_failure.hpp"
#include "contract/bridge_contract.hpp"
#include "driver/controller.hpp"
#include "driver/pad_battery.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"

class Log;

struct RelayState {
  explicit RelayState(PadLink pad_link = PadLink::None, std::vector<std::string> others = {},
                      std::optional<PadBattery> pad_battery = {}, bool contested = false)
      : link(pad_link),
        holders(std::move(others)),
        battery(pad_battery),
        triggers_contested(contested) {}

  PadLink link = PadLink::None;
  std::vector<std::string> holders;  // other programs on the pad (Controller::other_holders)
  std::optional<PadBattery> battery;
  bool triggers_contested = false;  // Controller::triggers_contested
  friend bool operator==(const RelayState&, const RelayState&) = default;
};

// The file's text: VERSION, PAD and LINK lines; HOLDERS when there are any; BATTERY and CHARGE
// once the pad has told them; TRIGGERS_CONTESTED while it holds. Each line ends in a line feed. A
// comma, "=" or control character in a holder's name is written as "?", so that no name can end
// its line or the list early.
std::string compose_relay_state(const RelayState& state);

// The file calls the state file makes: the platform's, or a test's own that plays a race.
struct StateFileCalls {
  std::function<FileResult<>(const std::filesystem::path& path,
                             const std::filesystem::path& temporary, const std::string& text)>
      write_whole = write_file_whole;
  std::function<FileResult<>(const std::filesystem::path&)> touch = touch_file;
};

class RelayStateFile {
 public:
  static constexpr std::chrono::milliseconds kHeartbeat{contract::kRelayStateHeartbeatMs};

  // The state file in `folder`, the status file's folder.
  RelayStateFile(Log& log, const std::filesystem::path& folder, StateFileCalls calls = {});

  // Writes `state` when it differs from what the file holds; touches the file when a heartbeat has
  // gone by since the last write or touch. A write that fails is tried again on the next call; the
  // first failure of a run of them is logged, but for a folder that is not there: the relay waits
  // for the status file in it, and says so.
  void update(const RelayState& state, Clock::TimePoint now);

  // Takes the file away: the relay ends cleanly.
  void remove();

  // Takes the file away at `now` and keeps it in `folder` from the next update on: the status file
  // moved there (a new InputFilePath).
  void move_to(const std::filesystem::path& folder, Clock::TimePoint now);

 private:
  void place_in(const std::filesystem::path& folder);

  StateFileCalls calls_;
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  RelayState written_;
  bool has_written_ = false;
  Clock::TimePoint written_at_{};
  // The first failure of a run of them is logged.
  RecurringFailure failing_;
};
