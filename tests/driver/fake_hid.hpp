#pragma once
// Test doubles for the driver: a hand-driven clock and a HID transport that plays pads being
// plugged in, pulled out and refusing to open, and records everything the driver does to them.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/hid_transport.hpp"
#include "manual_clock.hpp"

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
  // "enumerate", "open <path>", "feature <id>", "write <path>", "check", "close <path>", and the
  // looks at other programs: "holders <path>", "exclusive <path>", "hiding", in order.
  const std::vector<std::string>& events() const { return events_; }
  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events_) n += e == event ? 1 : 0;
    return n;
  }

  std::unique_ptr<HidTransport> transport();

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
  bool check_alive() override {
    hid_->events_.push_back("check");
    return alive();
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
