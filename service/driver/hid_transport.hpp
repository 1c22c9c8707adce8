#pragma once
// The narrow HID layer the DualSense driver talks to: hidapi in production, a recording double in
// tests. One transport and the devices it opens are used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class HidBus : std::uint8_t { Unknown, Usb, Bluetooth, Other };

struct HidDeviceInfo {
  std::string path;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  HidBus bus = HidBus::Unknown;
  // USB interface number; -1 where the bus has none (Bluetooth).
  int interface_number = -1;
};

// A process that holds the pad's device open, as the system names it (Linux: /proc/PID/comm).
struct PadHolder {
  int pid = 0;
  std::string name;

  friend auto operator<=>(const PadHolder&, const PadHolder&) = default;
};

// An open HID device; destroying it closes it.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // `report` starts with the report id. False when the device did not take all of it (unplugged,
  // link lost).
  virtual bool write(std::span<const std::uint8_t> report) = 0;
  // Reads feature report `buffer[0]` into `buffer`; false on failure.
  virtual bool read_feature(std::span<std::uint8_t> buffer) = 0;
  // Takes the oldest waiting input report into `buffer` (id first), waiting up to `wait` for one
  // when none waits: its length, 0 when none came; nothing once the device is gone. The system
  // queues a reader's reports (hidraw up to 64, Windows a few dozen), so the newest is the last of
  // a drain.
  virtual std::optional<std::size_t> read_input(std::span<std::uint8_t> buffer,
                                                std::chrono::milliseconds wait) = 0;
};

struct HidOpenFailure {
  enum class Reason : std::uint8_t {
    AccessDenied,  // the system refuses this user the device (Linux: hidraw node permissions)
    Failed,        // anything else: held exclusively by another program, gone meanwhile...
  };
  Reason reason = Reason::Failed;
  std::string detail;  // the system's own words, for the log
};

struct HidOpenResult {
  std::unique_ptr<HidDevice> device;  // null on failure
  HidOpenFailure failure;
};

class HidTransport {
 public:
  virtual ~HidTransport() = default;
  // Every HID interface of vendor `vendor_id` now attached.
  virtual std::vector<HidDeviceInfo> enumerate(std::uint16_t vendor_id) = 0;
  virtual HidOpenResult open(const std::string& path) = 0;

  // What the system tells about other programs on the device at `path`, and on HID devices at all;
  // asked only when the driver opens the pad or fails to, fails to write to it, or finds it back.
  virtual std::vector<PadHolder> other_holders(const std::string& path) = 0;
  virtual bool held_exclusively(const std::string& path) = 0;
  virtual std::string device_hiding_driver() = 0;
};
