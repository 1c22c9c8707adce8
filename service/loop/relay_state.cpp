#include "loop/relay_state.hpp"

#include <cstdio>
#include <system_error>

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

// Writes `text` to a new file at `path`; empty when it worked, else why not.
std::string write_new_file(const std::filesystem::path& path, const std::string& text) {
  std::string reason;
  std::FILE* file = create_text_file(path, reason);
  if (file == nullptr) return reason;
  const bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // A full disk can show only at the close.
  if (std::fclose(file) != 0 || !wrote) return "writing it failed";
  return {};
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
  return text;
}

RelayStateFile::RelayStateFile(Log& log, const Clock& clock, const std::filesystem::path& folder)
    : failing_(log, clock, RecurringFailure::kEveryStart) {
  place_in(folder);
}

void RelayStateFile::place_in(const std::filesystem::path& folder) {
  path_ = folder / contract::kRelayStateFileName;
  temporary_ = folder / (std::string(contract::kRelayStateFileName) + ".new");
  failing_.fine();
}

void RelayStateFile::update(const RelayState& state, Clock::TimePoint now) {
  const bool same = has_written_ && state == written_;
  if (same && now - written_at_ < kHeartbeat) return;
  // The heartbeat only moves the file's time: a reader goes by that, and it costs one call where a
  // whole write costs five and wakes every watcher of the folder twice.
  // A touch that fails (the file was deleted) falls back on a whole write.
  std::string reason;
  if (!same || !touch_file(path_).empty()) {
    reason = write_new_file(temporary_, compose_relay_state(state));
    if (reason.empty()) reason = replace_file(temporary_, path_);
  }
  if (!reason.empty()) {
    // A folder that is not there yet is no news: the relay waits for the status file in it, and
    // says so.
    std::error_code ignored;
    if (std::filesystem::is_directory(path_.parent_path(), ignored)) {
      failing_.failing("cannot write " + path_.string() + ": " + reason);
    }
    // Written again on the next wake, state changed or not.
    has_written_ = false;
    return;
  }
  failing_.fine();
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

void RelayStateFile::move_to(const std::filesystem::path& folder) {
  remove();
  place_in(folder);
}
