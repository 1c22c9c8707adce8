#pragma once
// Test doubles for the driver: a hand-driven clock and a HID transport that plays pads being
// plugged in, pulled out and refusing to open, and records everything the driver does to them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/hid_transport.hpp"
#include "driver/sender_clock.hpp"

// Time moves only when the test says so. Waits return after a short real pause so that the sender
// notices an advance; it re-checks the time itself.
class ManualClock final : public SenderClock {
 public:
  TimePoint now() override { return TimePoint(std::chrono::nanoseconds(ticks_.load())); }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                  TimePoint deadline) override {
    ++waits_;
    if (deadline > now()) wake.wait_for(lock, std::chrono::milliseconds(1));
  }
  void advance(std::chrono::nanoseconds step) { ticks_ += step.count(); }
  // Advances, then lets the sender catch up: its second wait from now on began after it had read
  // the new time and acted on it.
  bool advance_and_settle(std::chrono::nanoseconds step);
  std::chrono::milliseconds since_start(TimePoint at) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  }

 private:
  std::atomic<std::int64_t> ticks_{0};
  std::atomic<std::int64_t> waits_{0};
};

// Polls `condition` until it holds or a generous real-time limit passes (the machine may be
// loaded).
inline bool eventually(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline bool ManualClock::advance_and_settle(std::chrono::nanoseconds step) {
  advance(step);
  const std::int64_t seen = waits_.load();
  return eventually([&] { return waits_.load() >= seen + 2; });
}

struct WrittenReport {
  std::string path;
  std::vector<std::uint8_t> bytes;
  SenderClock::TimePoint at;
};

// The world of HID devices the fake transport sees; shared by the test and the transport the driver
// owns.
class FakeHid : public std::enable_shared_from_this<FakeHid> {
 public:
  explicit FakeHid(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}

  void plug(HidDeviceInfo info) {
    std::lock_guard lock(mutex_);
    attached_.push_back(std::move(info));
  }
  // Detaches every device: open ones fail from now on, as after a pull of the cable.
  void unplug_all() {
    std::lock_guard lock(mutex_);
    attached_.clear();
    ++generation_;
  }
  void refuse_open(const std::string& path, HidOpenFailure failure) {
    std::lock_guard lock(mutex_);
    refusals_[path] = std::move(failure);
  }
  void fail_writes(bool fail) {
    std::lock_guard lock(mutex_);
    fail_writes_ = fail;
  }

  std::vector<WrittenReport> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::size_t write_count() const {
    std::lock_guard lock(mutex_);
    return writes_.size();
  }
  // "enumerate", "open <path>", "feature <id>", "write <path>", "check", "close <path>", in order.
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int count(const std::string& event) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : events_) n += e == event ? 1 : 0;
    return n;
  }

  std::unique_ptr<HidTransport> transport();

 private:
  class Device;
  class Transport;

  std::shared_ptr<ManualClock> clock_;
  mutable std::mutex mutex_;
  std::vector<HidDeviceInfo> attached_;
  std::map<std::string, HidOpenFailure> refusals_;
  bool fail_writes_ = false;
  int generation_ = 0;
  std::vector<WrittenReport> writes_;
  std::vector<std::string> events_;
};

class FakeHid::Device final : public HidDevice {
 public:
  Device(std::shared_ptr<FakeHid> hid, std::string path, int generation)
      : hid_(std::move(hid)), path_(std::move(path)), generation_(generation) {}
  ~Device() override {
    std::lock_guard lock(hid_->mutex_);
    hid_->events_.push_back("close " + path_);
  }
  bool write(std::span<const std::uint8_t> report) override {
    std::lock_guard lock(hid_->mutex_);
    if (!alive() || hid_->fail_writes_) return false;
    hid_->events_.push_back("write " + path_);
    hid_->writes_.push_back({path_, {report.begin(), report.end()}, hid_->clock_->now()});
    return true;
  }
  bool read_feature(std::span<std::uint8_t> buffer) override {
    std::lock_guard lock(hid_->mutex_);
    char id[8];
    std::snprintf(id, sizeof id, "0x%02X", buffer[0]);
    hid_->events_.push_back("feature " + std::string(id) + " " + std::to_string(buffer.size()));
    return alive();
  }
  bool check_alive() override {
    std::lock_guard lock(hid_->mutex_);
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
    std::lock_guard lock(hid_->mutex_);
    hid_->events_.push_back("enumerate");
    std::vector<HidDeviceInfo> found;
    for (const auto& info : hid_->attached_) {
      if (info.vendor_id == vendor_id) found.push_back(info);
    }
    return found;
  }
  HidOpenResult open(const std::string& path) override {
    std::lock_guard lock(hid_->mutex_);
    hid_->events_.push_back("open " + path);
    if (auto refusal = hid_->refusals_.find(path); refusal != hid_->refusals_.end()) {
      return {nullptr, refusal->second};
    }
    for (const auto& info : hid_->attached_) {
      if (info.path == path) return {std::make_unique<Device>(hid_, path, hid_->generation_), {}};
    }
    return {nullptr, {HidOpenFailure::Reason::Failed, "no such device"}};
  }

 private:
  std::shared_ptr<FakeHid> hid_;
};

inline std::unique_ptr<HidTransport> FakeHid::transport() {
  return std::make_unique<Transport>(shared_from_this());
}
