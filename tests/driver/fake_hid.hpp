#pragma once
// Test doubles for the driver: a hand-driven clock and a HID transport that plays pads being
// plugged in, pulled out and refusing to open, and records everything the driver does to them. A
// pad can also report back: input reports queued by the test, or made by a model of the pad that
// echoes the stamp of the last report any program wrote to it.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "driver/hid_transport.hpp"
#include "input_reports.hpp"
#include "manual_clock.hpp"

// A model of a pad that reports back: what the last report written to it (by padrelay or another
// program) set, echoed in a fresh report at each read, one a moment of the clock.
struct PadModel {
  bool echoes = true;                             // false: the echo field stays 0
  std::map<std::uint8_t, std::uint8_t> class_of;  // trigger mode byte -> effect class; others 0
  std::uint32_t clock_at_zero = 0;  // the pad's clock at the test clock's zero; 0: reports none
  std::uint8_t battery = 0;
  // What the pad took last.
  std::uint32_t echo = 0;
  std::uint8_t right_mode = 0;
  std::uint8_t left_mode = 0;
  std::array<std::uint8_t, 3> colour{};
  std::optional<Clock::TimePoint> read_at;
};

struct WrittenReport {
  std::string path;
  std::vector<std::uint8_t> bytes;
  Clock::TimePoint at;
};

// The world of HID devices the fake transport sees; shared by the test and the transport the driver
// owns.
class FakeHid : public std::enable_shared_from_this<FakeHid> {
 public:
  explicit FakeHid(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

  void plug(HidDeviceInfo info) { attached_.push_back(std::move(info)); }
  // Detaches every device: open ones fail from now on, as after a pull of the cable.
  void unplug_all() {
    attached_.clear();
    ++generation_;
  }
  void refuse_open(const std::string& path, HidOpenFailure failure) {
    refusals_[path] = std::move(failure);
  }
  void fail_writes(bool fail) { fail_writes_ = fail; }
  // Input reports the device at `path` holds for its reader, oldest first; as hidraw, at most 64,
  // and new ones are dropped when full.
  void queue_input(const std::string& path, std::vector<std::uint8_t> report) {
    auto& queue = inputs_[path];
    if (queue.size() < kQueueLength) queue.push_back(std::move(report));
  }
  // The device at `path` reports back as `model` says from now on.
  void model_pad(const std::string& path, PadModel model) { models_[path] = std::move(model); }
  PadModel& model(const std::string& path) { return models_.at(path); }
  // Another program writes `report` (id first) to the pad at `path`.
  void write_from_other(const std::string& path, const std::vector<std::uint8_t>& report) {
    take_report(path, report);
  }
  // What the system would tell about other programs on a device, or on HID devices at all.
  void set_holders(const std::string& path, std::vector<PadHolder> holders) {
    holders_[path] = std::move(holders);
  }
  void hold_exclusively(const std::string& path) { exclusive_.push_back(path); }
  void install_hiding_driver(std::string name) { hiding_driver_ = std::move(name); }
  // What the device at `path` answers to feature reports, by id (the bytes from the id on). A
  // device given none answers every read with zeros; one given some fails the reads of the other
  // ids.
  void answer_features(const std::string& path,
                       std::map<std::uint8_t, std::vector<std::uint8_t>> answers) {
    features_[path] = std::move(answers);
  }

  const std::vector<WrittenReport>& writes() const { return writes_; }
  std::size_t write_count() const { return writes_.size(); }
  // "enumerate", "open <path>", "feature <id>", "write <path>", "read", "close <path>", and the
  // looks at other programs: "holders <path>", "exclusive <path>", "hiding", in order.
  const std::vector<std::string>& events() const { return events_; }
  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events_) n += e == event ? 1 : 0;
    return n;
  }

  std::unique_ptr<HidTransport> transport();

  static constexpr std::size_t kQueueLength = 64;

 private:
  class Device;
  class Transport;

  std::shared_ptr<ManualClock> clock_;
  std::vector<HidDeviceInfo> attached_;
  std::map<std::string, HidOpenFailure> refusals_;
  bool fail_writes_ = false;
  std::map<std::string, std::vector<PadHolder>> holders_;
  std::vector<std::string> exclusive_;
  std::string hiding_driver_;
  std::map<std::string, std::map<std::uint8_t, std::vector<std::uint8_t>>> features_;
  int generation_ = 0;
  std::vector<WrittenReport> writes_;
  std::vector<std::string> events_;
  std::map<std::string, std::deque<std::vector<std::uint8_t>>> inputs_;
  std::map<std::string, PadModel> models_;

  bool bluetooth(const std::string& path) const {
    return std::any_of(attached_.begin(), attached_.end(), [&](const HidDeviceInfo& info) {
      return info.path == path && info.bus == HidBus::Bluetooth;
    });
  }
  // The pad at `path` takes an output report: its model keeps what the report sets.
  void take_report(const std::string& path, const std::vector<std::uint8_t>& report) {
    const auto found = models_.find(path);
    if (found == models_.end()) return;
    PadModel& pad = found->second;
    const std::size_t shift = report.at(0) == 0x31 ? 2 : 0;
    const auto at = [&](std::size_t usb_offset) { return report.at(usb_offset + shift); };
    pad.echo = 0;
    if (pad.echoes) {
      for (std::size_t i = 0; i < 4; ++i)
        pad.echo |= static_cast<std::uint32_t>(at(33 + i)) << (8 * i);
    }
    if ((at(1) & 0x04) != 0) pad.right_mode = at(11);
    if ((at(1) & 0x08) != 0) pad.left_mode = at(22);
    if ((at(2) & 0x04) != 0) pad.colour = {at(45), at(46), at(47)};
  }
  std::optional<std::vector<std::uint8_t>> next_input(const std::string& path) {
    if (auto queued = inputs_.find(path); queued != inputs_.end() && !queued->second.empty()) {
      std::vector<std::uint8_t> report = std::move(queued->second.front());
      queued->second.pop_front();
      return report;
    }
    const auto found = models_.find(path);
    if (found == models_.end()) return std::nullopt;
    PadModel& pad = found->second;
    const Clock::TimePoint now = clock_->now();
    if (pad.read_at == now) return std::nullopt;
    pad.read_at = now;
    const auto class_of = [&](std::uint8_t mode) {
      const auto known = pad.class_of.find(mode);
      return known == pad.class_of.end() ? std::uint8_t{0} : known->second;
    };
    InputFields fields;
    if (pad.clock_at_zero != 0) {
      const auto micros =
          std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
      fields.pad_clock = pad.clock_at_zero + static_cast<std::uint32_t>(micros * 3);
    }
    fields.echo = pad.echo;
    fields.classes =
        static_cast<std::uint8_t>(class_of(pad.right_mode) | class_of(pad.left_mode) << 4);
    fields.battery = pad.battery;
    return input_report(bluetooth(path), fields);
  }
};

class FakeHid::Device final : public HidDevice {
 public:
  Device(std::shared_ptr<FakeHid> hid, std::string path, int generation)
      : hid_(std::move(hid)), path_(std::move(path)), generation_(generation) {}
  ~Device() override { hid_->events_.push_back("close " + path_); }
  bool write(std::span<const std::uint8_t> report) override {
    if (!alive() || hid_->fail_writes_) return false;
    hid_->events_.push_back("write " + path_);
    hid_->writes_.push_back({path_, {report.begin(), report.end()}, hid_->clock_->now()});
    hid_->take_report(path_, hid_->writes_.back().bytes);
    return true;
  }
  bool read_feature(std::span<std::uint8_t> buffer) override {
    char id[8];
    std::snprintf(id, sizeof id, "0x%02X", buffer[0]);
    hid_->events_.push_back("feature " + std::string(id) + " " + std::to_string(buffer.size()));
    const auto device = hid_->features_.find(path_);
    if (device == hid_->features_.end()) return alive();
    const auto answer = device->second.find(buffer[0]);
    if (answer == device->second.end()) return false;
    std::copy_n(answer->second.begin(), std::min(answer->second.size(), buffer.size()),
                buffer.begin());
    return alive();
  }
  // Reports are there or not: a wait changes nothing on virtual time.
  std::optional<std::size_t> read_input(std::span<std::uint8_t> buffer,
                                        std::chrono::milliseconds) override {
    hid_->events_.push_back("read");
    if (!alive()) return std::nullopt;
    const auto report = hid_->next_input(path_);
    if (!report) return 0;
    const std::size_t size = std::min(report->size(), buffer.size());
    std::copy_n(report->begin(), size, buffer.begin());
    return size;
  }

 private:
  bool alive() const { return generation_ == hid_->generation_; }

  std::shared_ptr<FakeHid> hid_;
  std::string path_;
  int generation_;
};

class FakeHid::Transport final : public HidTransport {
 public:
  explicit Transport(std::shared_ptr<FakeHid> hid) : hid_(std::move(hid)) {}
  std::vector<HidDeviceInfo> enumerate(std::uint16_t vendor_id) override {
    hid_->events_.push_back("enumerate");
    std::vector<HidDeviceInfo> found;
    for (const auto& info : hid_->attached_) {
      if (info.vendor_id == vendor_id) found.push_back(info);
    }
    return found;
  }
  HidOpenResult open(const std::string& path) override {
    hid_->events_.push_back("open " + path);
    if (auto refusal = hid_->refusals_.find(path); refusal != hid_->refusals_.end()) {
      return {nullptr, refusal->second};
    }
    for (const auto& info : hid_->attached_) {
      if (info.path == path) return {std::make_unique<Device>(hid_, path, hid_->generation_), {}};
    }
    return {nullptr, {HidOpenFailure::Reason::Failed, "no such device"}};
  }
  std::vector<PadHolder> other_holders(const std::string& path) override {
    hid_->events_.push_back("holders " + path);
    const auto found = hid_->holders_.find(path);
    return found == hid_->holders_.end() ? std::vector<PadHolder>{} : found->second;
  }
  bool held_exclusively(const std::string& path) override {
    hid_->events_.push_back("exclusive " + path);
    return std::find(hid_->exclusive_.begin(), hid_->exclusive_.end(), path) !=
           hid_->exclusive_.end();
  }
  std::string device_hiding_driver() override {
    hid_->events_.push_back("hiding");
    return hid_->hiding_driver_;
  }

 private:
  std::shared_ptr<FakeHid> hid_;
};

inline std::unique_ptr<HidTransport> FakeHid::transport() {
  return std::make_unique<Transport>(shared_from_this());
}
