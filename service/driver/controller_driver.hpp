#pragma once
// The DualSense driver: finds and opens the pad and carries the wanted state to it, reopening the
// pad on its own when it is unplugged or its Bluetooth link drops. It is passive: it works only in
// set_state() and run_due(), on the relay loop's thread, and tells the loop when it next has work.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/controller.hpp"
#include "driver/dualsense_reports.hpp"
#include "driver/hid_transport.hpp"
#include "driver/pad_sharing.hpp"
#include "driver/pad_state.hpp"
#include "platform/clock.hpp"

// Opening failed; what() tells the user why in plain words.
class ControllerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ControllerDriver final : public Controller {
 public:
  using Log = std::function<void(const std::string&)>;

  // The shortest gap between two reports the pad takes, per link.
  static constexpr std::chrono::milliseconds kUsbReportInterval{4};
  static constexpr std::chrono::milliseconds kBluetoothReportInterval{10};
  // Pause between the light-bar setup report and the first effects.
  static constexpr std::chrono::milliseconds kSetupSettleTime{10};
  // While nothing changes, how often the driver makes sure the pad is still there.
  static constexpr std::chrono::milliseconds kLivenessInterval{1000};
  static constexpr std::chrono::milliseconds kReconnectInterval{1000};

  // Opens a DualSense or DualSense Edge, USB before Bluetooth, and sends it the light-bar setup.
  // Throws ControllerError when no pad is attached or none can be opened. `clock` outlives the
  // driver.
  static std::unique_ptr<ControllerDriver> open(std::unique_ptr<HidTransport> transport, Log log,
                                                Clock& clock);

  ~ControllerDriver() override;
  ControllerDriver(const ControllerDriver&) = delete;
  ControllerDriver& operator=(const ControllerDriver&) = delete;

  void set_state(const PadState& wanted) override;
  std::optional<TimePoint> due_at() const override;
  void run_due() override;
  TimePoint report_slot() const override { return next_send_at_; }
  PadConnection connection() const override;
  // Sends both triggers off and hands the LEDs back in the pad's next report slot (sleeping until
  // then), then lets go of the pad. Idempotent.
  void close() override;

  // The state the driver is carrying to the pad.
  const PadState& wanted_state() const { return wanted_; }
  // Linux names them ("steam"); Windows none.
  const std::vector<std::string>& other_holders() const override { return holder_names_; }

 private:
  struct Connection {
    std::unique_ptr<HidDevice> device;
    std::string path;
    dualsense::Link link = dualsense::Link::Usb;
    std::uint8_t sequence = 0;  // Bluetooth reports only
  };

  ControllerDriver(std::unique_ptr<HidTransport> transport, Log log, Clock& clock,
                   Connection connection);

  bool change_waits() const { return !last_sent_ || *last_sent_ != wanted_; }
  void send_state(TimePoint now);
  void check_alive(TimePoint now);
  void lose(TimePoint now);
  void reconnect(TimePoint now);
  bool write(const dualsense::CommonBlock& block);
  void look_for_holders();
  void say(const std::string& line) noexcept;

  // Declared before connection_ so that the device closes before the transport goes.
  std::unique_ptr<HidTransport> transport_;
  Log log_;
  Clock& clock_;

  PadState wanted_;

  std::optional<Connection> connection_;  // empty while the pad is away, and after close
  std::optional<PadState> last_sent_;     // empty: the pad's state is unknown, send it all
  TimePoint next_send_at_;
  TimePoint check_at_;
  TimePoint retry_at_;
  HolderRoll holders_;
  std::vector<std::string> holder_names_;  // holders_.names() as of the last look
  bool lost_ = false;
  bool refusal_said_ = false;  // since the loss, a return refused for another program's hold
  bool closed_ = false;
};
