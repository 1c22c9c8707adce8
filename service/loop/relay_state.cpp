#include "loop/relay_state.hpp"

#include <system_error>
#include <utility>

#include "console/log.hpp"
#include "platform/files.hpp"

namespace {

const char* link_text(PadLink link) {
  switch (link) {
    case PadLink::Usb:
      return contract::relay_link::kUsb;
    case PadLink::Bluetooth:
      return contract::relay_link::kBluetooth;
    case PadLink::Reconnecting:
      return contract::relay_link::kReconnecting;
    case PadLink::None:
      break;
  }
  return contract::relay_link::kNone;
}

const char* charge_text(PadCharge charge) {
  switch (charge) {
    case PadCharge::Charging:
      return contract::relay_charge::kCharging;
    case PadCharge::Full:
      return contract::relay_charge::kFull;
    case PadCharge::NotCharging:
      return contract::relay_charge::kNotCharging;
    case PadCharge::Discharging:
      break;
  }
  return contract::relay_charge::kDischarging;
}

}  // namespace

std::string compose_relay_state(const RelayState& state) {
  namespace key = contract::relay_key;
  const bool pad = state.link == PadLink::Usb || state.link == PadLink::Bluetooth;
  std::string text;
  const auto line = [&text](const char* name, std::string_view value) {
    text += name;
    text += '=';
    text += value;
    text += '\n';
  };
  line(key::kVersion, PADRELAY_VERSION);
  line(key::kPad, pad ? "1" : "0");
  line(key::kLink, link_text(state.link));
  if (!state.holders.empty()) {
    std::string names;
    for (const std::string& name : state.holders) {
      if (!names.empty()) names += ',';
      for (const char c : name) {
        const bool plain =
            static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != ',' && c != '=';
        names += plain ? c : '?';
      }
    }
    line(key::kHolders, names);
  }
  if (state.battery) {
    line(key::kBattery, std::to_string(state.battery->percent));
    line(key::kCharge, charge_text(state.battery->charge));
  }
  if (state.triggers_contested) line(key::kTriggersContested, "1");
  return text;
}

RelayStateFile::RelayStateFile(Log& log, const std::filesystem::path& folder, StateFileCalls calls)
    : calls_(std::move(calls)), failing_(log, RecurringFailure::kEveryStart) {
  place_in(folder);
}

void RelayStateFile::place_in(const std::filesystem::path& folder) {
  path_ = folder / contract::kRelayStateFileName;
  temporary_ = folder / (std::string(contract::kRelayStateFileName) + ".new");
}

void RelayStateFile::update(const RelayState& state, Clock::TimePoint now) {
  const bool same = has_written_ && state == written_;
  if (same && now - written_at_ < kHeartbeat) return;
  // The heartbeat only moves the file's time: a reader goes by that, and it costs one call where a
  // whole write costs five and wakes every watcher of the folder twice.
  // A touch that fails (the file was deleted) falls back on a whole write.
  FileResult<> done;
  if (!same || !(done = calls_.touch(path_)).ok()) {
    done = calls_.write_whole(path_, temporary_, compose_relay_state(state));
  }
  if (!done.ok()) {
    // The failure itself tells a folder that is not there (yet), never a second look at it, which
    // could find the folder made meanwhile. Its temporary file gone with it is the same news.
    if (done.error().kind != FileError::Kind::Missing) {
      failing_.failing("cannot write " + path_.string() + ": " + done.error().reason, now);
    }
    // Written again on the next wake, state changed or not.
    has_written_ = false;
    return;
  }
  failing_.fine({}, now);
  written_ = state;
  has_written_ = true;
  written_at_ = now;
}

void RelayStateFile::remove() {
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
  std::filesystem::remove(path_, ignored);
  has_written_ = false;
}

void RelayStateFile::move_to(const std::filesystem::path& folder, Clock::TimePoint now) {
  remove();
  place_in(folder);
  // A failure in the old folder says nothing about the new one: its first failure is news.
  failing_.fine({}, now);
}
