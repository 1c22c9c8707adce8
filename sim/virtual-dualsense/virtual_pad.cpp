// hidapi's C interface over one virtual DualSense. On Linux it is a drop-in libhidapi-hidraw.so.0
// that an unchanged program picks up through LD_LIBRARY_PATH; on Windows a static library linked in
// place of hidapi's windows/hid.c (padrelay_vds.exe). Configured by the environment, read at the
// first call (and again after hid_exit):
//   VDS_BUS      usb (default) or bluetooth
//   VDS_PRODUCT  0x0ce6 (DualSense, default) or 0x0df2 (DualSense Edge); "edge" also works
//   VDS_STACK    "wine": the pad as a Windows program sees it through Wine's HID stack, which names
//                no bus (bus unknown, no interface number) and counts a written report one byte
//                short; empty or "native" (default): as hidapi on the system itself
//   VDS_TRACE    file that receives the trace (see trace.hpp); appended to
//   VDS_PLUG     control file: the pad is present while its first word is "1" or "plugged", absent
//                when it says "0" or "unplugged" or the file is missing; "denied" lists the pad
//                but refuses to open it (no access to the device). Any change of the whole text
//                while plugged counts as an unplug and a plug. Without VDS_PLUG the pad is always
//                present. Handles opened before an unplug stay dead; unplugging also resets the
//                pad, as a real pad loses power.
//   VDS_OTHER    control file of another program on the pad: each new content of the file (its
//                text, in other_program.hpp's form) is played once as soon as the pad sees it,
//                its "every" line then repeated until the file changes again or goes. The pad
//                takes these reports as from any program: they change its state and its echo,
//                and the trace shows them as "from=other".
//   VDS_ECHO, VDS_CLASSES, VDS_BATTERY, VDS_CLOCK
//                what the pad says back in its input reports (pad_input.hpp).
// Input reports: every 4 ms (1 ms for the Edge over USB) each open handle gets one, built lazily
// from the pad's state at that moment; as with hidraw a handle queues at most 64 and drops new ones
// while full, so a reader that reads rarely finds old reports first. The pad's clock counts from
// its power-on: the first call into the library, and each plug-in.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "other_program.hpp"
#include "pad_input.hpp"
#include "pad_platform.hpp"
#include "pad_report.hpp"
#include "trace.hpp"

// Only the hidapi entry points leave the library; everything else is built with hidden visibility.
#pragma GCC visibility push(default)
#include <hidapi/hidapi.h>
#pragma GCC visibility pop

namespace {

using vds::Link;

constexpr unsigned short kSonyVendor = 0x054C;
constexpr unsigned short kDualSense = 0x0CE6;
constexpr unsigned short kDualSenseEdge = 0x0DF2;
constexpr const char* kPath = "/dev/hidraw-vds0";
constexpr const wchar_t* kManufacturer = L"Sony Interactive Entertainment";
constexpr const wchar_t* kSerial = L"a0:ab:51:5e:ed:01";
constexpr std::array<std::uint8_t, 6> kMac{0x01, 0xed, 0x5e, 0x51, 0xab, 0xa0};  // little-endian

enum class Presence : std::uint8_t { Absent, Present, Denied };

struct Config {
  Link link = Link::Usb;
  unsigned short product = kDualSense;
  bool wine_stack = false;
  std::string trace_path;
  std::string plug_path;
  std::string other_path;
  vds::InputConfig input;
};

// Another program on the pad (VDS_OTHER): its own connection, with its own Bluetooth sequence.
struct OtherProgram {
  vds::sys::FileStamp stamp;
  vds::OutputDecoder decoder{Link::Usb};
  int sequence = 0;
  std::optional<vds::OtherReport> repeated;
  std::uint64_t period_us = 0;
  std::uint64_t next_us = 0;
};

struct Library {
  std::mutex mutex;
  std::condition_variable wake;
  bool initialised = false;
  Config config;
  vds::sys::AppendFile trace_file;
  Presence presence = Presence::Present;
  std::string plug_text;
  vds::sys::FileStamp plug_stamp;
  unsigned generation = 0;  // bumped by every unplug; handles of an older generation are dead
  vds::PadState pad;
  bool full_mode =
      false;  // Bluetooth: the pad leaves simple mode once and stays out while connected
  std::uint64_t power_on_us = 0;
  std::uint32_t echo = 0;  // host timestamp of the last report taken, from any program
  OtherProgram other;
  std::vector<hid_device*> devices;  // open handles, whose input queues follow the pad
  long long next_handle = 1;
  std::wstring error;
};

// Never destroyed: a host thread may still call in while the process runs its exit handlers.
Library& lib() {
  static Library* instance = new Library;
  return *instance;
}

std::wstring widen(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

const wchar_t* product_name(unsigned short product) {
  return product == kDualSenseEdge ? L"DualSense Edge Wireless Controller"
                                   : L"DualSense Wireless Controller";
}

const char* bus_name(Link link) {
  return link == Link::Usb ? "usb" : "bluetooth";
}

void trace(Library& l, const vds::TraceLine& line) {
  // One append per line: a reader never sees half a line from us.
  l.trace_file.append(line.text() + '\n');
}

vds::TraceLine event(std::string_view name) {
  return vds::TraceLine(vds::monotonic_us(), name);
}

void set_presence(Library& l, Presence presence, std::string text) {
  const bool was_present = l.presence != Presence::Absent;
  const bool present = presence != Presence::Absent;
  const bool replaced = was_present && present && text != l.plug_text;
  if ((was_present && !present) || replaced) {
    ++l.generation;
    l.pad = {};
    l.full_mode = false;
    l.echo = 0;
    trace(l, event("unplug"));
  }
  if ((!was_present && present) || replaced) {
    l.power_on_us = vds::monotonic_us();
    l.other.decoder = vds::OutputDecoder(l.config.link);
    trace(l, event("plug"));
  }
  l.presence = presence;
  l.plug_text = std::move(text);
  l.wake.notify_all();
}

struct PlugFile {
  Presence presence = Presence::Absent;
  std::string text;
};

PlugFile read_plug_file(const std::string& path) {
  const std::optional<std::string> raw = vds::sys::read_small_file(path, 4096);
  if (!raw) return {};
  const std::string_view text = trim(*raw);
  const std::string_view word = text.substr(0, text.find_first_of(" \t\r\n"));
  PlugFile plug{Presence::Absent, std::string(text)};
  if (word == "1" || word == "plugged") plug.presence = Presence::Present;
  if (word == "denied") plug.presence = Presence::Denied;
  return plug;
}

void refresh_plug(Library& l) {
  if (l.config.plug_path.empty()) return;
  // One stat per call; the file is read only when it was replaced or touched, so the pad adds
  // little to the CPU use of the program under measurement.
  const vds::sys::FileStamp stamp = vds::sys::file_stamp(l.config.plug_path);
  if (stamp == l.plug_stamp) return;
  l.plug_stamp = stamp;
  PlugFile plug = read_plug_file(l.config.plug_path);
  if (plug.presence != l.presence || plug.text != l.plug_text) {
    set_presence(l, plug.presence, std::move(plug.text));
  }
}

bool parse_config(Config& config, std::wstring& error) {
  config = {};
  if (const char* bus = std::getenv("VDS_BUS"); bus != nullptr && *bus != '\0') {
    const std::string_view value = bus;
    if (value == "bluetooth" || value == "bt") {
      config.link = Link::Bluetooth;
    } else if (value != "usb") {
      error = L"VDS_BUS must be usb or bluetooth";
      return false;
    }
  }
  if (const char* product = std::getenv("VDS_PRODUCT"); product != nullptr && *product != '\0') {
    const std::string_view value = product;
    if (value == "edge" || value == "0x0df2" || value == "0x0DF2") {
      config.product = kDualSenseEdge;
    } else if (value != "dualsense" && value != "0x0ce6" && value != "0x0CE6") {
      error = L"VDS_PRODUCT must be 0x0ce6 or 0x0df2";
      return false;
    }
  }
  if (const char* stack = std::getenv("VDS_STACK"); stack != nullptr && *stack != '\0') {
    const std::string_view value = stack;
    if (value == "wine") {
      config.wine_stack = true;
    } else if (value != "native") {
      error = L"VDS_STACK must be native or wine";
      return false;
    }
  }
  if (const char* path = std::getenv("VDS_TRACE")) config.trace_path = path;
  if (const char* path = std::getenv("VDS_PLUG")) config.plug_path = path;
  if (const char* path = std::getenv("VDS_OTHER")) config.other_path = path;
  std::string input_error;
  if (!vds::read_input_config(config.input, input_error)) {
    error = widen(input_error);
    return false;
  }
  return true;
}

// Caller holds the lock. False when the environment asks for something the pad cannot be.
bool ensure_init(Library& l) {
  if (l.initialised) return true;
  if (!parse_config(l.config, l.error)) return false;
  if (!l.config.trace_path.empty()) l.trace_file.open(l.config.trace_path);
  l.presence = Presence::Present;
  l.plug_text.clear();
  l.pad = {};
  l.full_mode = false;
  l.power_on_us = vds::monotonic_us();
  l.echo = 0;
  l.other = {};
  l.other.decoder = vds::OutputDecoder(l.config.link);
  l.initialised = true;
  char product[8];
  std::snprintf(product, sizeof product, "0x%04x", l.config.product);
  trace(l, event("init")
               .add("bus", bus_name(l.config.link))
               .add("product", product)
               .add("pid", vds::sys::process_id()));
  if (!l.config.plug_path.empty()) {
    // The pad starts as the file says; traced once, as if it had just been plugged or unplugged.
    l.plug_stamp = {};
    PlugFile plug = read_plug_file(l.config.plug_path);
    l.presence = plug.presence;
    l.plug_text = std::move(plug.text);
    trace(l, event(l.presence == Presence::Absent ? "unplug" : "plug"));
  }
  return true;
}

hid_device_info* new_device_info(const Config& config) {
  auto* info = new hid_device_info{};
  info->path = new char[std::strlen(kPath) + 1];
  std::strcpy(info->path, kPath);
  auto copy = [](const wchar_t* text) {
    auto* out = new wchar_t[std::wcslen(text) + 1];
    std::wcscpy(out, text);
    return out;
  };
  info->vendor_id = kSonyVendor;
  info->product_id = config.product;
  info->serial_number = copy(kSerial);
  info->release_number = 0x0100;
  info->manufacturer_string = copy(kManufacturer);
  info->product_string = copy(product_name(config.product));
  info->usage_page = 0x01;  // generic desktop, game pad
  info->usage = 0x05;
  info->interface_number = config.link == Link::Usb && !config.wine_stack ? 3 : -1;
  info->next = nullptr;
  info->bus_type = config.wine_stack          ? HID_API_BUS_UNKNOWN
                   : config.link == Link::Usb ? HID_API_BUS_USB
                                              : HID_API_BUS_BLUETOOTH;
  return info;
}

void free_device_info(hid_device_info* info) {
  delete[] info->path;
  delete[] info->serial_number;
  delete[] info->manufacturer_string;
  delete[] info->product_string;
  delete info;
}

bool matches(const Config& config, unsigned short vendor, unsigned short product) {
  return (vendor == 0 || vendor == kSonyVendor) && (product == 0 || product == config.product);
}

void put_le16(std::uint8_t* at, int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFFU);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

void put_crc(std::span<std::uint8_t> report, std::uint8_t seed) {
  const std::size_t body = report.size() - 4;
  const std::uint32_t crc = vds::crc32_seeded(seed, report.first(body));
  for (std::size_t i = 0; i < 4; ++i) report[body + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

struct hid_device_ {
  long long id = 0;
  unsigned generation = 0;
  vds::OutputDecoder decoder{Link::Usb};
  bool nonblocking = false;
  std::wstring error;
  std::wstring serial = kSerial;
  std::wstring manufacturer = kManufacturer;
  std::wstring product;
  std::string path = kPath;
  hid_device_info info{};
  std::uint64_t next_input_us = 0;  // when the pad sends this handle its next input report
  struct QueuedInput {
    vds::InputBuffer bytes;
    std::size_t size;
    std::uint32_t echo;
  };
  std::deque<QueuedInput> inputs;
  // Reports handed out since the queue was last found empty, and the echo the last one carried.
  long long reports_read = 0;
  std::uint32_t echo_read = 0;
};

namespace {

bool alive(const Library& l, const hid_device* dev) {
  return l.presence != Presence::Absent && dev->generation == l.generation;
}

std::uint64_t input_period_us(const Config& config) {
  return config.link == Link::Usb && config.product == kDualSenseEdge ? 1000 : 4000;
}

// hidraw's queue per open file.
constexpr std::size_t kInputQueue = 64;

// The input report the pad sends at `t_us`, from its state then: sticks centred, nothing pressed.
std::size_t build_input(const Library& l, std::uint64_t t_us, vds::InputBuffer& out) {
  const vds::InputConfig& input = l.config.input;
  vds::InputFields fields;
  fields.clock =
      vds::pad_clock(input.clock_at_power_on, t_us > l.power_on_us ? t_us - l.power_on_us : 0);
  fields.echo = l.echo;
  fields.classes = input.classes ? vds::class_byte(l.pad) : 0;
  fields.battery = vds::battery_byte(vds::battery_for(input, l.config.link));
  fields.counter = static_cast<std::uint8_t>(t_us / input_period_us(l.config));
  return vds::build_input_report(l.config.link, l.full_mode, fields, out);
}

// Queues the reports the pad has sent `dev` up to `now_us`.
void queue_inputs(const Library& l, hid_device* dev, std::uint64_t now_us) {
  const std::uint64_t period = input_period_us(l.config);
  while (dev->next_input_us <= now_us) {
    if (dev->inputs.size() >= kInputQueue) {
      // Dropped, as hidraw drops what comes while the queue is full.
      dev->next_input_us += ((now_us - dev->next_input_us) / period + 1) * period;
      return;
    }
    hid_device::QueuedInput& queued = dev->inputs.emplace_back();
    queued.size = build_input(l, dev->next_input_us, queued.bytes);
    queued.echo = l.echo;
    dev->next_input_us += period;
  }
}

// Before the pad's state changes at `t_us`: every live handle gets the reports sent until then.
void queue_all_inputs(const Library& l, std::uint64_t t_us) {
  for (hid_device* dev : l.devices) {
    if (alive(l, dev)) queue_inputs(l, dev, t_us);
  }
}

// The pad took a report: it echoes its host timestamp, and a Bluetooth pad leaves simple mode.
void took(Library& l, const vds::Verdict& verdict) {
  if (l.config.input.echo) l.echo = verdict.host_timestamp;
  if (l.config.link == Link::Bluetooth) l.full_mode = true;
}

vds::TraceLine report_line(const Library& l, const vds::Verdict& verdict, std::size_t length,
                           vds::TraceLine line) {
  char flags[3][8];
  std::snprintf(flags[0], sizeof flags[0], "0x%02x", verdict.flags.flag0);
  std::snprintf(flags[1], sizeof flags[1], "0x%02x", verdict.flags.flag1);
  std::snprintf(flags[2], sizeof flags[2], "0x%02x", verdict.flags.flag2);
  line.add("len", static_cast<long long>(length));
  if (verdict.sequence >= 0) line.add("seq", verdict.sequence);
  line.add("f0", flags[0]).add("f1", flags[1]).add("f2", flags[2]);
  line.add("ts", static_cast<long long>(verdict.host_timestamp)).state(l.pad);
  return line;
}

// A read found the queue empty: the reads before it are traced as one event. Returns 0, what the
// read returns.
int drained(Library& l, hid_device* dev) {
  if (dev->reports_read > 0) {
    trace(l, event("inputs")
                 .add("h", dev->id)
                 .add("reports", dev->reports_read)
                 .add("echo", static_cast<long long>(dev->echo_read)));
    dev->reports_read = 0;
  }
  return 0;
}

// One of the other program's reports, at `t_us`.
void play_other(Library& l, const vds::OtherReport& report, std::uint64_t t_us) {
  if (l.presence == Presence::Absent) return;
  queue_all_inputs(l, t_us);
  const std::vector<std::uint8_t> bytes =
      vds::other_report_bytes(l.config.link, report, l.other.sequence);
  l.other.sequence = (l.other.sequence + 1) % 16;
  const vds::Verdict verdict = l.other.decoder.apply(bytes, l.pad);
  if (!verdict.accepted) {
    trace(l, vds::TraceLine(t_us, "reject").add("from", "other").reason(verdict.reason));
    return;
  }
  took(l, verdict);
  trace(l,
        report_line(l, verdict, bytes.size(), vds::TraceLine(t_us, "report").add("from", "other")));
}

// Plays what the other program's file asks for, up to now.
void refresh_other(Library& l) {
  if (l.config.other_path.empty()) return;
  const vds::sys::FileStamp stamp = vds::sys::file_stamp(l.config.other_path);
  if (stamp != l.other.stamp) {
    l.other.stamp = stamp;
    l.other.repeated.reset();
    const std::uint64_t now = vds::monotonic_us();
    const std::optional<std::string> text = vds::sys::read_small_file(l.config.other_path, 65536);
    std::string error;
    const std::optional<vds::OtherPlay> play =
        text ? vds::parse_other_play(*text, error) : vds::OtherPlay{};
    if (!play) {
      trace(l, vds::TraceLine(now, "other_failed").reason(error));
      return;
    }
    for (const vds::OtherReport& report : play->once) play_other(l, report, now);
    if (play->repeated) {
      l.other.repeated = play->repeated;
      l.other.period_us = std::uint64_t{play->period_ms} * 1000;
      l.other.next_us = now;
    }
  }
  if (!l.other.repeated) return;
  const std::uint64_t now = vds::monotonic_us();
  for (; l.other.next_us <= now; l.other.next_us += l.other.period_us) {
    play_other(l, *l.other.repeated, l.other.next_us);
  }
}

// Locks the library, makes sure it is set up and has looked at its control files.
struct Session {
  Library& l = lib();
  std::unique_lock<std::mutex> lock{l.mutex};
  bool ok = ensure_init(l);
  Session() {
    if (ok) {
      refresh_plug(l);
      refresh_other(l);
    }
  }
};

int copy_out(std::span<const std::uint8_t> report, unsigned char* data, std::size_t length) {
  const std::size_t n = std::min(report.size(), length);
  std::memcpy(data, report.data(), n);
  return static_cast<int>(n);
}

// Feature reports the host may read: 0x05 calibration (41 bytes), 0x09 pairing (20), 0x20 firmware
// (64). Over Bluetooth each ends with a CRC-32 seeded 0xA3.
std::size_t build_feature(const Config& config, std::uint8_t id,
                          std::array<std::uint8_t, 64>& out) {
  out.fill(0);
  out[0] = id;
  std::size_t size = 0;
  if (id == 0x05) {
    size = 41;
    // Gyro biases 0; pitch, yaw, roll plus/minus; speeds; accelerometer plus/minus per axis.
    for (int i = 0; i < 3; ++i) {
      put_le16(&out[7 + 4 * static_cast<std::size_t>(i)], 8800);
      put_le16(&out[9 + 4 * static_cast<std::size_t>(i)], -8800);
    }
    put_le16(&out[19], 540);
    put_le16(&out[21], 540);
    for (int i = 0; i < 3; ++i) {
      put_le16(&out[23 + 4 * static_cast<std::size_t>(i)], 8192);
      put_le16(&out[25 + 4 * static_cast<std::size_t>(i)], -8192);
    }
  } else if (id == 0x09) {
    size = 20;
    std::copy(kMac.begin(), kMac.end(), out.begin() + 1);
  } else if (id == 0x20) {
    size = 64;
    std::memcpy(&out[1], "Jun 19 2023", 11);
    std::memcpy(&out[12], "10:30:00", 8);
    put_le16(&out[24], 0x0613);  // hardware info
    put_le16(&out[28], 0x0110);  // firmware version
  } else {
    return 0;
  }
  if (config.link == Link::Bluetooth) put_crc(std::span(out).first(size), 0xA3);
  return size;
}

// What hid_write returns for a report of `length` bytes the pad took whole.
int written_count(const Config& config, std::size_t length) {
  return static_cast<int>(config.wine_stack ? length - 1 : length);
}

int fail(hid_device* dev, const wchar_t* text) {
  dev->error = text;
  return -1;
}

}  // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
  Session s;
  return s.ok ? 0 : -1;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
  Library& l = lib();
  std::lock_guard lock(l.mutex);
  if (!l.initialised) return 0;
  trace(l, event("exit"));
  l.trace_file.close();
  l.initialised = false;
  return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                  unsigned short product_id) {
  Session s;
  if (!s.ok || s.l.presence == Presence::Absent) return nullptr;
  if (!matches(s.l.config, vendor_id, product_id)) return nullptr;
  return new_device_info(s.l.config);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
  while (devs != nullptr) {
    hid_device_info* next = devs->next;
    free_device_info(devs);
    devs = next;
  }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
  Session s;
  Library& l = s.l;
  if (!s.ok) return nullptr;
  auto refuse = [&](const std::string& reason) -> hid_device* {
    l.error = widen("Failed to open a device with path '" + std::string(path ? path : "") +
                    "': " + reason);
    trace(l, event("open_failed").reason(reason));
    return nullptr;
  };
  if (path == nullptr || std::strcmp(path, kPath) != 0 || l.presence == Presence::Absent) {
    return refuse("No such file or directory");
  }
  if (l.presence == Presence::Denied) return refuse("Permission denied");
  auto* dev = new hid_device_;
  dev->id = l.next_handle++;
  dev->generation = l.generation;
  dev->decoder = vds::OutputDecoder(l.config.link);
  dev->product = product_name(l.config.product);
  {
    // The handle keeps its own copy of the strings; the enumeration entry itself is not kept.
    hid_device_info* temp = new_device_info(l.config);
    dev->info = *temp;
    free_device_info(temp);
  }
  dev->info.path = dev->path.data();
  dev->info.serial_number = dev->serial.data();
  dev->info.manufacturer_string = dev->manufacturer.data();
  dev->info.product_string = dev->product.data();
  dev->next_input_us = vds::monotonic_us();
  l.devices.push_back(dev);
  l.error.clear();
  trace(l, event("open").add("h", dev->id).add("bus", bus_name(l.config.link)).add("path", kPath));
  return dev;
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open(unsigned short vendor_id,
                                                 unsigned short product_id,
                                                 const wchar_t* serial_number) {
  {
    Session s;
    if (!s.ok) return nullptr;
    if (!matches(s.l.config, vendor_id, product_id) ||
        (serial_number != nullptr && std::wcscmp(serial_number, kSerial) != 0)) {
      s.l.error = L"No HID devices with requested VID/PID/serial_number";
      return nullptr;
    }
  }
  return hid_open_path(kPath);
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data,
                                          size_t length) {
  if (dev == nullptr) return -1;
  Session s;
  Library& l = s.l;
  if (!alive(l, dev)) {
    trace(l, event("write_failed").add("h", dev->id).reason("device unplugged"));
    return fail(dev, L"No such device");
  }
  if (data == nullptr || length == 0) return fail(dev, L"Invalid argument");
  const std::uint64_t now = vds::monotonic_us();
  queue_all_inputs(l, now);
  const vds::Verdict verdict = dev->decoder.apply(std::span(data, length), l.pad);
  if (!verdict.accepted) {
    trace(l, vds::TraceLine(now, "reject")
                 .add("h", dev->id)
                 .add("len", static_cast<long long>(length))
                 .reason(verdict.reason));
    return written_count(l.config, length);
  }
  took(l, verdict);
  trace(l, report_line(l, verdict, length, vds::TraceLine(now, "report").add("h", dev->id)));
  return written_count(l.config, length);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data,
                                                 size_t length, int milliseconds) {
  if (dev == nullptr || data == nullptr) return -1;
  Session s;
  Library& l = s.l;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (!alive(l, dev)) return fail(dev, L"No such device");
    const std::uint64_t now = vds::monotonic_us();
    queue_inputs(l, dev, now);
    if (!dev->inputs.empty()) {
      const hid_device::QueuedInput report = dev->inputs.front();
      dev->inputs.pop_front();
      ++dev->reports_read;
      dev->echo_read = report.echo;
      dev->error.clear();
      return copy_out(std::span(report.bytes).first(report.size), data, length);
    }
    if (milliseconds == 0) return drained(l, dev);
    // Wait for the next report in short slices, so an unplug (a file change) is seen soon.
    auto until = std::chrono::steady_clock::now() +
                 std::min(std::chrono::microseconds(dev->next_input_us - now),
                          std::chrono::microseconds(20'000));
    if (milliseconds > 0) {
      const auto deadline = start + std::chrono::milliseconds(milliseconds);
      if (std::chrono::steady_clock::now() >= deadline) return drained(l, dev);
      until = std::min(until, deadline);
    }
    l.wake.wait_until(s.lock, until);
    refresh_plug(l);
    refresh_other(l);
  }
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  bool nonblocking = false;
  {
    std::lock_guard lock(lib().mutex);
    nonblocking = dev->nonblocking;
  }
  return hid_read_timeout(dev, data, length, nonblocking ? 0 : -1);
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(lib().mutex);
  dev->nonblocking = nonblock != 0;
  return 0;
}

int HID_API_EXPORT HID_API_CALL hid_send_feature_report(hid_device* dev, const unsigned char* data,
                                                        size_t length) {
  if (dev == nullptr || data == nullptr || length == 0) return -1;
  Session s;
  if (!alive(s.l, dev)) return fail(dev, L"No such device");
  char id[8];
  std::snprintf(id, sizeof id, "0x%02x", data[0]);
  trace(s.l, event("feature_sent")
                 .add("h", dev->id)
                 .add("id", id)
                 .add("len", static_cast<long long>(length)));
  return static_cast<int>(length);
}

int HID_API_EXPORT HID_API_CALL hid_get_feature_report(hid_device* dev, unsigned char* data,
                                                       size_t length) {
  if (dev == nullptr || data == nullptr || length == 0) return -1;
  Session s;
  Library& l = s.l;
  if (!alive(l, dev)) return fail(dev, L"No such device");
  std::array<std::uint8_t, 64> report{};
  const std::size_t size = build_feature(l.config, data[0], report);
  char id[8];
  std::snprintf(id, sizeof id, "0x%02x", data[0]);
  if (size == 0) {
    trace(l, event("feature").add("h", dev->id).add("id", id).reason("unknown feature report"));
    return fail(dev, L"Broken pipe");
  }
  // Reading pairing or firmware information switches a Bluetooth pad to full mode.
  if (l.config.link == Link::Bluetooth && (data[0] == 0x09 || data[0] == 0x20)) {
    queue_all_inputs(l, vds::monotonic_us());
    l.full_mode = true;
  }
  trace(l,
        event("feature").add("h", dev->id).add("id", id).add("len", static_cast<long long>(size)));
  dev->error.clear();
  return copy_out(std::span(report).first(size), data, length);
}

int HID_API_EXPORT HID_API_CALL hid_get_input_report(hid_device* dev, unsigned char* data,
                                                     size_t length) {
  if (dev == nullptr || data == nullptr || length == 0) return -1;
  Session s;
  if (!alive(s.l, dev)) return fail(dev, L"No such device");
  vds::InputBuffer report{};
  const std::size_t size = build_input(s.l, vds::monotonic_us(), report);
  if (report[0] != data[0]) return fail(dev, L"Broken pipe");
  return copy_out(std::span(report).first(size), data, length);
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
  if (dev == nullptr) return;
  {
    Session s;
    trace(s.l, event("close").add("h", dev->id));
    std::erase(s.l.devices, dev);
  }
  delete dev;
}

namespace {
int copy_string(hid_device* dev, const std::wstring& text, wchar_t* string, size_t maxlen) {
  if (dev == nullptr || string == nullptr || maxlen == 0) return -1;
  Session s;
  if (!alive(s.l, dev)) return fail(dev, L"No such device");
  const std::size_t n = std::min(text.size(), maxlen - 1);
  std::wmemcpy(string, text.data(), n);
  string[n] = L'\0';
  return 0;
}
}  // namespace

int HID_API_EXPORT_CALL hid_get_manufacturer_string(hid_device* dev, wchar_t* string,
                                                    size_t maxlen) {
  return copy_string(dev, dev != nullptr ? dev->manufacturer : L"", string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  return copy_string(dev, dev != nullptr ? dev->product : L"", string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string,
                                                     size_t maxlen) {
  return copy_string(dev, dev != nullptr ? dev->serial : L"", string, maxlen);
}

int HID_API_EXPORT_CALL hid_get_indexed_string(hid_device* dev, int, wchar_t*, size_t) {
  if (dev == nullptr) return -1;
  std::lock_guard lock(lib().mutex);
  return fail(dev, L"hid_get_indexed_string: not supported by hidraw");
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_get_device_info(hid_device* dev) {
  return dev != nullptr ? &dev->info : nullptr;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
  std::lock_guard lock(lib().mutex);
  const std::wstring& text = dev != nullptr ? dev->error : lib().error;
  return text.empty() ? L"Success" : text.c_str();
}

HID_API_EXPORT const struct hid_api_version* HID_API_CALL hid_version(void) {
  static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                       HID_API_VERSION_PATCH};
  return &version;
}

HID_API_EXPORT const char* HID_API_CALL hid_version_str(void) {
  return HID_API_VERSION_STR;
}

}  // extern "C"
