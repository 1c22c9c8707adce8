#include "driver/controller_driver.hpp"

#include "driver/pad_link.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

using dualsense::Link;

constexpr const char* kLostLine = "DualSense disconnected, waiting for it to come back...";
constexpr const char* kBackLine = "DualSense reconnected";

struct Candidate {
  std::string path;
  std::optional<Link> link;  // nothing: the system names no bus, the pad is asked once open
};

bool is_dualsense(const HidDeviceInfo& info) {
  return info.vendor_id == dualsense::kVendorId &&
         (info.product_id == dualsense::kProductDualSense ||
          info.product_id == dualsense::kProductDualSenseEdge);
}

}  // namespace

// The link is the bus the system reports: over USB only the pad's HID interface counts (interface
// 3, or none known where the system names no USB parent); on a bus the system does not name, the
// pad is asked once open (link_told_by_pad), never sent reports of a guessed link.
std::optional<Link> link_of(const HidDeviceInfo& info) {
  switch (info.bus) {
    case HidBus::Usb:
      if (info.interface_number == dualsense::kUsbHidInterface || info.interface_number < 0) {
        return Link::Usb;
      }
      return std::nullopt;
    case HidBus::Bluetooth:
      return Link::Bluetooth;
    case HidBus::Unknown:
    case HidBus::Other:
      break;
  }
  return std::nullopt;
}

std::optional<Link> link_told_by_pad(HidDevice& device) {
  for (const dualsense::FeatureReport& feature : dualsense::kLinkTellingFeatureReports) {
    std::vector<std::uint8_t> buffer(feature.length);
    buffer[0] = feature.id;
    if (!device.read_feature(buffer)) continue;
    return dualsense::ends_in_bluetooth_crc(buffer) ? Link::Bluetooth : Link::Usb;
  }
  return std::nullopt;
}

namespace {

// USB pads first: the cable is the steadier link when a pad is both plugged in and paired. Pads on
// an unnamed bus come between: their link is known only once they are open.
std::vector<Candidate> find_pads(HidTransport& transport) {
  std::vector<Candidate> pads;
  for (const HidDeviceInfo& info : transport.enumerate(dualsense::kVendorId)) {
    if (!is_dualsense(info)) continue;
    if (const auto link = link_of(info)) {
      pads.push_back({info.path, *link});
    } else if (info.bus == HidBus::Unknown) {
      pads.push_back({info.path, std::nullopt});
    }
  }
  const auto rank = [](const Candidate& pad) {
    if (!pad.link) return 1;
    return *pad.link == Link::Usb ? 0 : 2;
  };
  std::stable_sort(pads.begin(), pads.end(),
                   [&](const Candidate& a, const Candidate& b) { return rank(a) < rank(b); });
  return pads;
}

const char* link_name(Link link) {
  return link == Link::Usb ? "USB" : "Bluetooth";
}

struct Opened {
  std::unique_ptr<HidDevice> device;
  std::string path;
  Link link = Link::Usb;
};

// Opens the first pad that will open and readies it for effects: over Bluetooth, reading the
// feature reports puts the pad in full mode (failures do no harm: the first output report does the
// same). On failure `why`, where given, says in plain words what went wrong; a reconnect attempt,
// once a second while the pad is away, passes none and so asks the system nothing more.
std::optional<Opened> open_pad(HidTransport& transport, std::string* why) {
  const std::vector<Candidate> pads = find_pads(transport);
  if (pads.empty()) {
    if (why)
      *why =
          pad_trouble_text({PadTrouble::NotFound, false, transport.device_hiding_driver(), {}, {}});
    return std::nullopt;
  }
  std::optional<std::string> denied_path;
  std::optional<std::pair<std::string, HidOpenFailure>> failed;
  bool link_untold = false;
  for (const Candidate& pad : pads) {
    HidOpenResult result = transport.open(pad.path);
    if (!result.device) {
      if (result.failure.reason == HidOpenFailure::Reason::AccessDenied) {
        if (!denied_path) denied_path = pad.path;
      } else if (!failed) {
        failed.emplace(pad.path, std::move(result.failure));
      }
      continue;
    }
    const std::optional<Link> link = pad.link ? pad.link : link_told_by_pad(*result.device);
    if (!link) {
      link_untold = true;
      continue;
    }
    if (*link == Link::Bluetooth) {
      for (const dualsense::FeatureReport& feature : dualsense::kFullModeFeatureReports) {
        std::vector<std::uint8_t> buffer(feature.length);
        buffer[0] = feature.id;
        (void)result.device->read_feature(buffer);
      }
    }
    return Opened{std::move(result.device), pad.path, *link};
  }
  if (!why) return std::nullopt;
  if (denied_path) {
    *why = "A DualSense was found but could not be opened: no access to its hidraw device " +
           *denied_path +
           "; install the udev rule 70-dualsense.rules (from packaging/linux) and plug the "
           "controller in again";
  } else if (link_untold && !failed) {
    *why =
        "A DualSense was found but neither the system nor the controller tells whether it is on "
        "USB or Bluetooth (it answered none of the reports that would say); connect it again";
  } else {
    const std::string& path = failed ? failed->first : pads.front().path;
    *why = pad_trouble_text({PadTrouble::NotOpened,
                             transport.held_exclusively(path),
                             transport.device_hiding_driver(),
                             {},
                             failed ? failed->second.detail : std::string{}});
  }
  return std::nullopt;
}

// Why an opened pad refused its first report, in plain words.
std::string first_report_refused(HidTransport& transport, const std::string& path, Link link) {
  return pad_trouble_text({PadTrouble::FirstReportRefused,
                           transport.held_exclusively(path),
                           transport.device_hiding_driver(),
                           link_name(link),
                           {}});
}

}  // namespace

std::unique_ptr<ControllerDriver> ControllerDriver::open(std::unique_ptr<HidTransport> transport,
                                                         Log log, Clock& clock) {
  std::string why;
  std::optional<Opened> opened = open_pad(*transport, &why);
  if (!opened) throw ControllerError(why);
  Connection connection{std::move(opened->device), std::move(opened->path), opened->link, 0};
  return std::unique_ptr<ControllerDriver>(
      new ControllerDriver(std::move(transport), std::move(log), clock, std::move(connection)));
}

ControllerDriver::ControllerDriver(std::unique_ptr<HidTransport> transport, Log log, Clock& clock,
                                   Connection connection)
    : transport_(std::move(transport)),
      log_(std::move(log)),
      clock_(clock),
      connection_(std::move(connection)) {
  // A pad that refuses its first report fails the open, rather than starting as a loss.
  if (!write(dualsense::setup_block())) {
    const std::string why = first_report_refused(*transport_, connection_->path, connection_->link);
    connection_.reset();
    throw ControllerError(why);
  }
  look_for_holders();
  const TimePoint now = clock_.now();
  next_send_at_ = now + kSetupSettleTime;
  check_at_ = now + kLivenessInterval;
}

ControllerDriver::~ControllerDriver() {
  // The clock's sleep may throw; a destructor reports instead.
  try {
    close();
  } catch (const std::exception& error) {
    say(std::string("DualSense driver did not close cleanly: ") + error.what());
  }
}

PadConnection ControllerDriver::connection() const {
  if (!connection_) return PadConnection::Reconnecting;
  return connection_->link == dualsense::Link::Bluetooth ? PadConnection::Bluetooth
                                                         : PadConnection::Usb;
}

// A change whose report slot is free goes out in the same pass that made it: the loop need not wake
// a second time for it.
void ControllerDriver::set_state(const PadState& wanted) {
  if (wanted == wanted_) return;
  wanted_ = wanted;
  if (!connection_ || !change_waits()) return;
  const TimePoint now = clock_.now();
  if (now >= next_send_at_) send_state(now);
}

std::optional<ControllerDriver::TimePoint> ControllerDriver::due_at() const {
  if (closed_) return std::nullopt;
  if (!connection_) return retry_at_;
  if (change_waits()) return next_send_at_;
  return check_at_;
}

void ControllerDriver::run_due() {
  if (closed_) return;
  const TimePoint now = clock_.now();
  if (!connection_) {
    if (now >= retry_at_) reconnect(now);
  } else if (change_waits()) {
    if (now >= next_send_at_) send_state(now);
  } else if (now >= check_at_) {
    check_alive(now);
  }
}

bool ControllerDriver::write(const dualsense::CommonBlock& block) {
  Connection& connection = *connection_;
  if (connection.link == Link::Usb) return connection.device->write(dualsense::usb_report(block));
  return connection.device->write(dualsense::bluetooth_report(block, connection.sequence++));
}

void ControllerDriver::send_state(TimePoint now) {
  if (!write(dualsense::state_block(wanted_))) {
    lose(now);
    return;
  }
  last_sent_ = wanted_;
  next_send_at_ =
      now + (connection_->link == Link::Usb ? kUsbReportInterval : kBluetoothReportInterval);
  check_at_ = now + kLivenessInterval;
  if (lost_) {
    lost_ = false;
    say(kBackLine);
  }
}

void ControllerDriver::check_alive(TimePoint now) {
  if (connection_->device->check_alive()) {
    check_at_ = now + kLivenessInterval;
  } else {
    lose(now);
  }
}

void ControllerDriver::lose(TimePoint now) {
  look_for_holders();
  connection_.reset();
  last_sent_.reset();
  retry_at_ = now + kReconnectInterval;
  if (!lost_) {
    lost_ = true;
    say(kLostLine);
  }
}

// Back from a loss: the same opening steps as open(), then the whole state goes out again, because
// the pad may have been switched off and on, or used by another program meanwhile.
void ControllerDriver::reconnect(TimePoint now) {
  retry_at_ = now + kReconnectInterval;
  std::optional<Opened> opened = open_pad(*transport_, nullptr);
  if (!opened) return;
  connection_ = Connection{std::move(opened->device), std::move(opened->path), opened->link, 0};
  if (!write(dualsense::setup_block())) {
    // Said once per loss: a program that has the pad to itself keeps every retry from writing.
    if (!refusal_said_ && transport_->held_exclusively(connection_->path)) {
      refusal_said_ = true;
      say(pad_trouble_text(
          {PadTrouble::FirstReportRefused, true, {}, link_name(connection_->link), {}}));
    }
    connection_.reset();
    return;
  }
  refusal_said_ = false;
  look_for_holders();
  last_sent_.reset();
  next_send_at_ = now + kSetupSettleTime;
  check_at_ = now + kLivenessInterval;
}

// The pad keeps the last effect and colour when the host stops sending, so the triggers are turned
// off and the LEDs handed back explicitly. The report waits its turn like any other: one sent too
// soon after the last may be dropped over Bluetooth, and would leave the triggers stiff.
void ControllerDriver::close() {
  if (closed_) return;
  closed_ = true;
  if (!connection_) return;
  if (clock_.now() < next_send_at_) clock_.sleep_until(next_send_at_);
  (void)write(dualsense::release_block());
  connection_.reset();
}

// Only at an open, a loss and a return: the walk over every process costs too much for a timer, and
// those are the moments another program may have come or gone.
void ControllerDriver::look_for_holders() {
  for (const std::string& line : holders_.update(transport_->other_holders(connection_->path))) {
    say(line);
  }
  holder_names_ = holders_.names();
}

void ControllerDriver::say(const std::string& line) noexcept {
  try {
    if (log_) log_(line);
  } catch (...) {
    // A failing log must not take the relay's loop down with it.
  }
}
