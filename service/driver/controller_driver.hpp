#pragma once
// The DualSense driver: finds and opens the pad, and one sender thread carries the wanted state to
// it, reopening the pad on its own when it is unplugged or its Bluetooth link drops.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "driver/controller.hpp"
#include "driver/dualsense_reports.hpp"
#include "driver/hid_transport.hpp"
#include "driver/pad_state.hpp"
#include "driver/sender_clock.hpp"

// Opening failed; what() tells the user why in plain words.
class ControllerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ControllerDriver final : public Controller {
 public:
  // Called from the sender thread as well as from the caller's.
  using Log = std::function<void(const std::string&)>;

  static constexpr std::chrono::milliseconds kUsbReportInterval{4};
  static constexpr std::chrono::milliseconds kBluetoothReportInterval{10};
  // Pause between the light-bar setup report and the first effects.
  static constexpr std::chrono::milliseconds kSetupSettleTime{10};
  // While nothing changes, how often the sender makes sure the pad is still there.
  static constexpr std::chrono::milliseconds kLivenessInterval{1000};
  static constexpr std::chrono::milliseconds kReconnectInterval{1000};

  // Opens a DualSense or DualSense Edge, USB before Bluetooth, and starts the sender. Throws
  // ControllerError when no pad is attached or none can be opened.
  static std::unique_ptr<ControllerDriver> open(std::unique_ptr<HidTransport> transport, Log log);
  static std::unique_ptr<ControllerDriver> open(std::unique_ptr<HidTransport> transport, Log log,
                                                std::shared_ptr<SenderClock> clock);

  ~ControllerDriver() override;
  ControllerDriver(const ControllerDriver&) = delete;
  ControllerDriver& operator=(const ControllerDriver&) = delete;

  TriggerControl& left_trigger() override { return left_; }
  TriggerControl& right_trigger() override { return right_; }
  LightBarControl& light_bar() override { return light_bar_; }
  void commit() override;
  // Sends both triggers off and hands the LEDs back, then lets go of the pad. Idempotent.
  void close() override;

  // The committed state the sender is carrying to the pad.
  PadState wanted_state() const;

 private:
  struct Connection {
    std::unique_ptr<HidDevice> device;
    dualsense::Link link = dualsense::Link::Usb;
    std::uint8_t sequence = 0;  // Bluetooth reports only
  };

  class Trigger final : public TriggerControl {
   public:
    Trigger(ControllerDriver& driver, TriggerState PadState::*side)
        : driver_(driver), side_(side) {}
    void set_effect(TriggerEffect kind) override;
    void set_force(int slot, int value) override;

   private:
    ControllerDriver& driver_;
    TriggerState PadState::*side_;
  };

  class LightBar final : public LightBarControl {
   public:
    explicit LightBar(ControllerDriver& driver) : driver_(driver) {}
    void set_color(int red, int green, int blue) override;

   private:
    ControllerDriver& driver_;
  };

  ControllerDriver(std::unique_ptr<HidTransport> transport, Log log,
                   std::shared_ptr<SenderClock> clock, Connection connection);

  void run();
  void send_state(const PadState& state, SenderClock::TimePoint now);
  void check_alive(SenderClock::TimePoint now);
  void lose(SenderClock::TimePoint now);
  void reconnect(SenderClock::TimePoint now);
  void let_go();
  bool write(const dualsense::CommonBlock& block);
  void say(const std::string& line) noexcept;

  // Declared before connection_ so that the device closes before the transport goes.
  std::unique_ptr<HidTransport> transport_;
  Log log_;
  std::shared_ptr<SenderClock> clock_;

  Trigger left_{*this, &PadState::left};
  Trigger right_{*this, &PadState::right};
  LightBar light_bar_{*this};

  // The setters' own, on the caller's thread: what the next commit hands over.
  PadState pending_;

  // Shared with the sender thread, guarded by mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  PadState state_;
  bool stop_ = false;
  bool closed_ = false;

  // The sender thread's own (the opening thread's until the sender starts).
  std::optional<Connection> connection_;
  std::optional<PadState> last_sent_;  // empty: the pad's state is unknown, send it all
  SenderClock::TimePoint next_send_at_;
  SenderClock::TimePoint check_at_;
  SenderClock::TimePoint retry_at_;
  bool lost_ = false;

  std::thread sender_;
};
