// Presents a DualSense (or DualSense Edge) to the kernel through /dev/uhid, over USB or Bluetooth,
// so that the kernel's own driver binds it and makes its hidraw node. It answers the feature
// reports the driver reads at probe and traces every feature read and every output report, decoded
// as the virtual pad decodes them, in the virtual pad's trace format. It sends input reports every
// 80 ms and right after each output report, carrying what the pad reports back (pad_input.hpp:
// the clock since the device was made, the echo of the last output report from any program, the
// effect classes, the battery; VDS_ECHO, VDS_CLASSES, VDS_BATTERY and VDS_CLOCK as for the virtual
// pad).
//
// Usage: uhid-dualsense usb|bluetooth PRODUCT TRACE
// SIGUSR1 destroys the device (the pad is pulled out), SIGUSR2 creates it again, SIGTERM or SIGINT
// destroys it and ends the program.
//
// Usage: uhid-dualsense hold NODE usb|bluetooth REPORT...
// Another program on the pad, as Steam is: holds the hidraw node NODE open, says "holding" on
// standard output, and on each SIGUSR1 writes REPORT (one line of other_program.hpp's form, e.g.
// "lightbar 0 0 255") to it as a report of that link; SIGTERM or SIGINT ends it. Started through a
// link named "steam", it is a process the system names "steam".

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "other_program.hpp"
#include "pad_input.hpp"
#include "pad_report.hpp"
#include "trace.hpp"

namespace {

constexpr std::uint16_t kVendor = 0x054C;
constexpr std::uint16_t kBusUsb = 0x03;        // BUS_USB
constexpr std::uint16_t kBusBluetooth = 0x05;  // BUS_BLUETOOTH

// Feature reports the driver reads at probe, with their full lengths (id included).
constexpr std::uint8_t kCalibration = 0x05;
constexpr std::size_t kCalibrationSize = 41;
constexpr std::uint8_t kPairing = 0x09;
constexpr std::size_t kPairingSize = 20;
constexpr std::uint8_t kFirmware = 0x20;
constexpr std::size_t kFirmwareSize = 64;

// Slow enough for a VM without acceleration, often enough to be current at padrelay's looks.
constexpr int kInputPeriodMs = 80;

struct ReportDecl {
  std::uint8_t main_item;  // 0x81 Input, 0x91 Output, 0xB1 Feature
  std::uint8_t id;
  std::uint8_t data_bytes;  // without the id
};

// Our own descriptor: one gamepad application collection whose reports are opaque vendor bytes of
// the lengths the pad uses. The kernel's driver reads the bytes itself, not the usages.
std::vector<std::uint8_t> report_descriptor(vds::Link link) {
  std::vector<ReportDecl> reports;
  if (link == vds::Link::Usb) {
    reports = {{0x81, 0x01, 63}, {0x91, 0x02, 47}};
  } else {
    reports = {{0x81, 0x01, 9}, {0x81, 0x31, 77}, {0x91, 0x31, 77}};
  }
  reports.insert(reports.end(), {{0xB1, kCalibration, kCalibrationSize - 1},
                                 {0xB1, kPairing, kPairingSize - 1},
                                 {0xB1, kFirmware, kFirmwareSize - 1}});
  std::vector<std::uint8_t> d = {
      0x05, 0x01,        // usage page: generic desktop
      0x09, 0x05,        // usage: game pad
      0xA1, 0x01,        // collection: application
      0x06, 0x00, 0xFF,  // usage page: vendor defined
      0x15, 0x00,        // logical minimum 0
      0x26, 0xFF, 0x00,  // logical maximum 255
      0x75, 0x08,        // report size: 8 bits
  };
  std::uint8_t usage = 0x20;
  for (const ReportDecl& r : reports) {
    d.insert(d.end(), {0x85, r.id, 0x09, usage++, 0x95, r.data_bytes, r.main_item, 0x02});
  }
  d.push_back(0xC0);  // end collection
  return d;
}

void put_le16(std::span<std::uint8_t> out, std::size_t at, int value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void put_le32(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The feature report `id` as the pad answers it, or empty for one it does not have. Over Bluetooth
// the last four bytes carry a CRC-32 seeded with 0xA3.
std::vector<std::uint8_t> feature_report(std::uint8_t id, vds::Link link, std::uint8_t serial) {
  std::vector<std::uint8_t> report;
  if (id == kCalibration) {
    report.assign(kCalibrationSize, 0);
    // Gyro biases 0; pitch, yaw and roll spans +-8192; speed 540 both ways; accelerometer spans
    // +-8192 on each axis: plausible values that keep the driver's calibration enabled.
    for (std::size_t at = 7; at <= 15; at += 4) {
      put_le16(report, at, 8192);
      put_le16(report, at + 2, -8192);
    }
    put_le16(report, 19, 540);
    put_le16(report, 21, 540);
    for (std::size_t at = 23; at <= 31; at += 4) {
      put_le16(report, at, 8192);
      put_le16(report, at + 2, -8192);
    }
  } else if (id == kPairing) {
    report.assign(kPairingSize, 0);
    // The pad's MAC address, least significant byte first; the driver refuses a second pad with
    // the same one, so each device made gets its own.
    const std::array<std::uint8_t, 6> mac = {serial, 0x34, 0x12, 0xAD, 0xDE, 0x02};
    std::copy(mac.begin(), mac.end(), report.begin() + 1);
  } else if (id == kFirmware) {
    report.assign(kFirmwareSize, 0);
    put_le32(report, 24, 0x00000617);  // hardware version
    put_le32(report, 28, 0x01000027);  // firmware version
    put_le16(report, 44, 0x0224);      // update version
  } else {
    return report;
  }
  report[0] = id;
  if (link == vds::Link::Bluetooth) {
    const auto body = std::span<const std::uint8_t>(report).first(report.size() - 4);
    put_le32(report, report.size() - 4, vds::crc32_seeded(0xA3, body));
  }
  return report;
}

class Trace {
 public:
  explicit Trace(const char* path) : file_(std::fopen(path, "a")) {}
  ~Trace() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  bool ok() const { return file_ != nullptr; }
  // One line at a time and flushed, so the scenario can read the trace while the pad runs.
  void write(const vds::TraceLine& line) {
    std::fprintf(file_, "%s\n", line.text().c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

class UhidPad {
 public:
  UhidPad(int uhid, vds::Link link, std::uint16_t product, const vds::InputConfig& input,
          Trace& trace)
      : uhid_(uhid), link_(link), product_(product), input_(input), trace_(trace), decoder_(link) {}

  bool create() {
    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& c = event.u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "Virtual DualSense");
    std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "uhid-dualsense/%u", serial_);
    const std::vector<std::uint8_t> descriptor = report_descriptor(link_);
    std::memcpy(c.rd_data, descriptor.data(), descriptor.size());
    c.rd_size = static_cast<std::uint16_t>(descriptor.size());
    c.bus = link_ == vds::Link::Usb ? kBusUsb : kBusBluetooth;
    c.vendor = kVendor;
    c.product = product_;
    c.version = 0x0100;
    if (!send(event)) return false;
    created_ = true;
    // A fresh connection: the pad is back in its power-on state and counts sequences anew.
    state_ = {};
    decoder_ = vds::OutputDecoder(link_);
    echo_ = 0;
    full_mode_ = false;
    power_on_us_ = vds::monotonic_us();
    trace_.write(vds::TraceLine(vds::monotonic_us(), "plug"));
    return true;
  }

  bool destroy() {
    if (!created_) return true;
    uhid_event event{};
    event.type = UHID_DESTROY;
    if (!send(event)) return false;
    created_ = false;
    started_ = false;
    ++serial_;
    trace_.write(vds::TraceLine(vds::monotonic_us(), "unplug"));
    return true;
  }

  // Handles one event from the kernel; false when /dev/uhid failed.
  bool handle_event() {
    uhid_event event{};
    const ssize_t got = ::read(uhid_, &event, sizeof event);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    switch (event.type) {
      case UHID_OUTPUT:
        output(std::span<const std::uint8_t>(event.u.output.data, event.u.output.size));
        return true;
      case UHID_GET_REPORT:
        return answer_feature(event.u.get_report.id, event.u.get_report.rnum);
      case UHID_SET_REPORT:
        return refuse_set_report(event.u.set_report.id);
      case UHID_START:
        started_ = true;
        return true;
      case UHID_STOP:
        started_ = false;
        return true;
      default:
        return true;  // open, close: nothing to do
    }
  }

  // Sends the input report of this moment, once the kernel has started the device. A report the
  // kernel does not take is only traced: the next one may go.
  void send_input() {
    if (!created_ || !started_) return;
    const std::uint64_t now = vds::monotonic_us();
    vds::InputFields fields;
    fields.clock = vds::pad_clock(input_.clock_at_power_on, now - power_on_us_);
    fields.echo = echo_;
    fields.classes = input_.classes ? vds::class_byte(state_) : 0;
    fields.battery = vds::battery_byte(vds::battery_for(input_, link_));
    fields.counter = counter_++;
    vds::InputBuffer report{};
    const std::size_t size = vds::build_input_report(link_, full_mode_, fields, report);
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(size);
    std::copy_n(report.begin(), size, event.u.input2.data);
    if (::write(uhid_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
      trace_.write(vds::TraceLine(now, "input_failed").reason(std::strerror(errno)));
    }
  }

 private:
  bool send(const uhid_event& event) {
    if (::write(uhid_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) return true;
    std::fprintf(stderr, "uhid-dualsense: write to /dev/uhid failed: %s\n", std::strerror(errno));
    return false;
  }

  bool answer_feature(std::uint32_t request, std::uint8_t id) {
    const std::vector<std::uint8_t> report = feature_report(id, link_, serial_);
    uhid_event reply{};
    reply.type = UHID_GET_REPORT_REPLY;
    reply.u.get_report_reply.id = request;
    reply.u.get_report_reply.err = report.empty() ? EIO : 0;
    reply.u.get_report_reply.size = static_cast<std::uint16_t>(report.size());
    std::copy(report.begin(), report.end(), reply.u.get_report_reply.data);
    // Reading pairing or firmware information switches a Bluetooth pad to full mode.
    if (id == kPairing || id == kFirmware) full_mode_ = true;
    trace_.write(vds::TraceLine(vds::monotonic_us(), "feature")
                     .add("id", "0x" + hex(id))
                     .add("len", static_cast<long long>(report.size())));
    return send(reply);
  }

  bool refuse_set_report(std::uint32_t request) {
    uhid_event reply{};
    reply.type = UHID_SET_REPORT_REPLY;
    reply.u.set_report_reply.id = request;
    reply.u.set_report_reply.err = EIO;
    return send(reply);
  }

  // The kernel's driver and the program behind the hidraw node keep a Bluetooth sequence count
  // each, and both reach the pad: a count that starts over is traced, then followed from there.
  void output(std::span<const std::uint8_t> report) {
    vds::Verdict verdict = decoder_.apply(report, state_);
    if (!verdict.accepted && verdict.reason.starts_with("sequence ")) {
      trace_.write(vds::TraceLine(vds::monotonic_us(), "sequence_restart")
                       .add("seq", verdict.sequence)
                       .reason(verdict.reason));
      decoder_ = vds::OutputDecoder(link_);
      verdict = decoder_.apply(report, state_);
    }
    if (!verdict.accepted) {
      trace_.write(vds::TraceLine(vds::monotonic_us(), "reject")
                       .add("len", static_cast<long long>(report.size()))
                       .reason(verdict.reason));
      return;
    }
    // Whoever sent it: the kernel's driver, padrelay or another program behind the hidraw node.
    if (input_.echo) echo_ = verdict.host_timestamp;
    full_mode_ = true;
    vds::TraceLine line(vds::monotonic_us(), "report");
    line.add("len", static_cast<long long>(report.size()));
    if (verdict.sequence >= 0) line.add("seq", verdict.sequence);
    line.add("f0", "0x" + hex(verdict.flags.flag0))
        .add("f1", "0x" + hex(verdict.flags.flag1))
        .add("f2", "0x" + hex(verdict.flags.flag2))
        .add("ts", static_cast<long long>(verdict.host_timestamp))
        .state(state_);
    trace_.write(line);
    send_input();
  }

  static std::string hex(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
  }

  int uhid_;
  vds::Link link_;
  std::uint16_t product_;
  vds::InputConfig input_;
  Trace& trace_;
  vds::OutputDecoder decoder_;
  vds::PadState state_;
  bool created_ = false;
  bool started_ = false;  // the kernel takes input reports
  bool full_mode_ = false;
  std::uint32_t echo_ = 0;
  std::uint64_t power_on_us_ = 0;
  std::uint8_t counter_ = 0;
  std::uint8_t serial_ = 1;
};

// Signals arrive through a descriptor, so that each wait sees them as events.
int blocked_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaddset(&signals, s);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  return signalfd(-1, &signals, SFD_CLOEXEC);
}

std::optional<vds::Link> link_named(std::string_view name) {
  if (name == "usb") return vds::Link::Usb;
  if (name == "bluetooth") return vds::Link::Bluetooth;
  return std::nullopt;
}

int hold(int argc, char** argv) {
  const std::optional<vds::Link> link = argc >= 5 ? link_named(argv[3]) : std::nullopt;
  std::string text;
  for (int i = 4; i < argc; ++i) text += std::string(i > 4 ? " " : "") + argv[i];
  std::string error;
  const std::optional<vds::OtherPlay> play = vds::parse_other_play(text, error);
  if (!link || !play || play->once.size() != 1 || play->repeated) {
    std::fprintf(stderr, "usage: uhid-dualsense hold NODE usb|bluetooth REPORT...\n");
    return 2;
  }
  const int signal_fd = blocked_signals();
  const int node = ::open(argv[2], O_RDWR | O_CLOEXEC);
  if (signal_fd < 0 || node < 0) {
    std::fprintf(stderr, "uhid-dualsense: cannot open %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  int sequence = 0;
  for (;;) {
    signalfd_siginfo info{};
    if (::read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) return 0;
    if (info.ssi_signo != SIGUSR1) continue;
    const std::vector<std::uint8_t> report =
        vds::other_report_bytes(*link, play->once.front(), sequence);
    sequence = (sequence + 1) % 16;
    if (::write(node, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
      std::fprintf(stderr, "uhid-dualsense: write to %s failed: %s\n", argv[2],
                   std::strerror(errno));
      return 1;
    }
    std::printf("wrote\n");
    std::fflush(stdout);
  }
}

int present(char** argv) {
  const vds::Link link = *link_named(argv[1]);
  const auto product = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 0));
  vds::InputConfig input;
  std::string error;
  if (!vds::read_input_config(input, error)) {
    std::fprintf(stderr, "uhid-dualsense: %s\n", error.c_str());
    return 2;
  }
  Trace trace(argv[3]);
  if (!trace.ok()) {
    std::fprintf(stderr, "uhid-dualsense: cannot open %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  const int uhid = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (uhid < 0) {
    std::fprintf(stderr, "uhid-dualsense: cannot open /dev/uhid: %s\n", std::strerror(errno));
    return 1;
  }
  const int signal_fd = blocked_signals();

  char product_text[8];
  std::snprintf(product_text, sizeof product_text, "0x%04x", product);
  trace.write(vds::TraceLine(vds::monotonic_us(), "init")
                  .add("bus", argv[1])
                  .add("product", product_text)
                  .add("pid", static_cast<long long>(::getpid())));
  UhidPad pad(uhid, link, product, input, trace);
  if (signal_fd < 0 || !pad.create()) return 1;

  using Clock = std::chrono::steady_clock;
  auto next_input = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now >= next_input) {
      pad.send_input();
      next_input = now + std::chrono::milliseconds(kInputPeriodMs);
    }
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(next_input - Clock::now()).count();
    std::array<pollfd, 2> fds{{{uhid, POLLIN, 0}, {signal_fd, POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0))) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if ((fds[0].revents & POLLIN) != 0 && !pad.handle_event()) return 1;
    if ((fds[1].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      if (info.ssi_signo == SIGUSR1 && !pad.destroy()) return 1;
      if (info.ssi_signo == SIGUSR2 && !pad.create()) return 1;
      if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) return pad.destroy() ? 0 : 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "hold") return hold(argc, argv);
  if (argc != 4 || !link_named(argv[1])) {
    std::fprintf(stderr,
                 "usage: uhid-dualsense usb|bluetooth PRODUCT TRACE\n"
                 "       uhid-dualsense hold NODE usb|bluetooth REPORT...\n");
    return 2;
  }
  return present(argv);
}
