#pragma once
// The DualSense driver: finds and opens the pad and carries the wanted state to it, reopening the
// pad on its own when it is unplugged or its Bluetooth link drops. It is passive: it works only in
// set_state() and run_due(), on the relay loop's thread, and tells the loop when it next has work.
// Each report carries the parts of the pad that changed since the last one it sent, and the parts
// an answer asks for. On those wakes, at most once a second, it reads what the pad reports back:
// the battery, and whether another program wrote to the pad, which it answers as AnswerPolicy says.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/answer_policy.hpp"
#include "driver/controller.hpp"
#include "driver/dualsense_reports.hpp"
#include "driver/echo_watch.hpp"
#include "driver/hid_transport.hpp"
#include "driver/holder_roll.hpp"
#include "driver/pad_opening.hpp"
#include "driver/pad_parts.hpp"
#include "driver/pad_state.hpp"
#include "platform/clock.hpp"
#include "test_seam.hpp"

// Opening failed; what() tells the user why in plain words.
class ControllerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ControllerDriver final : public Controller {
 public:
  using Log = std::function<void(const std::string&)>;

  // How often the driver reads what the pad reports, which also tells that it is still there: on
  // the wake of a change when there is one, else on a wake of its own while nothing changes.
  static constexpr std::chrono::milliseconds kLivenessInterval{1000};
  static constexpr std::chrono::milliseconds kReconnectInterval{1000};

  // Opens a DualSense or DualSense Edge, USB before Bluetooth, and sends it its first report.
  // Throws ControllerError when no pad is attached or none can be opened. `clock` outlives the
  // driver: it is read here, by close(), and when a Bluetooth pad comes back inside a wake, never
  // on a pass otherwise.
  static std::unique_ptr<ControllerDriver> open(std::unique_ptr<HidTransport> transport, Log log,
                                                Clock& clock);

  ~ControllerDriver() override;
  ControllerDriver(const ControllerDriver&) = delete;
  ControllerDriver& operator=(const ControllerDriver&) = delete;

  void set_state(const PadState& wanted, TimePoint now) override;
  std::optional<TimePoint> due_at() const override;
  void run_due(TimePoint now) override;
  TimePoint report_slot() const override { return next_send_at_; }
  PadLink connection() const override;
  std::optional<PadBattery> battery() const override { return battery_; }
  bool triggers_contested() const override { return policy_.triggers_contested(); }
  // Sends both triggers off and hands the LEDs back in the pad's next report slot (sleeping until
  // then), then lets go of the pad. Idempotent.
  void close() override;

  // Linux names them ("steam"); Windows none.
  const std::vector<std::string>& other_holders() const override { return holder_names_; }

 private:
  friend struct TestSeam<ControllerDriver>;

  // Where the driver is with the pad.
  enum class Phase : std::uint8_t {
    Present,      // open, and its reports go out
    Returning,    // open again after a loss: the return is said once a report went out
    Away,         // lost: a reopen is tried every kReconnectInterval
    AwayRefused,  // lost, and a return was refused as another program holds the pad: said once
    Closed,       // let go for good
  };
  struct Connection {
    std::unique_ptr<HidDevice> device;
    std::string path;
    PadLink link = PadLink::Usb;
    std::uint8_t sequence = 0;  // Bluetooth reports only
    EchoWatch echoes;
  };
  // The newest input report, read by draining the system's queue.
  struct Newest {
    bool gone = false;
    std::optional<dualsense::PadReport> report;
  };

  ControllerDriver(std::unique_ptr<HidTransport> transport, Log log, Clock& clock);

  bool take(OpenedPad pad, TimePoint now);
  PadState carried() const;
  PadParts parts_due() const;
  void serve(TimePoint now);
  void send(TimePoint now);
  void release_setup(TimePoint now);
  void listen(TimePoint now);
  Newest drain();
  Newest await_full_report(std::chrono::milliseconds within);
  void lose(TimePoint now);
  void reconnect(TimePoint now);
  bool write(const PadState& state, PadParts parts);
  void confirm_return();
  void look_for_holders();
  void say(const std::string& line) noexcept;

  // Declared before connection_ so that the device closes before the transport goes.
  std::unique_ptr<HidTransport> transport_;
  Log log_;
  Clock& clock_;

  PadState wanted_;

  Phase phase_ = Phase::Present;
  std::optional<Connection> connection_;  // empty while the pad is away, and after close
  std::optional<PadState> last_sent_;     // as carried; empty: the pad's state is unknown
  TimePoint next_send_at_;
  TimePoint check_at_;
  TimePoint look_at_;
  TimePoint retry_at_;
  // Over Bluetooth, while the pad plays its connection animation: the setup and the colour wait.
  std::optional<TimePoint> setup_held_until_;
  PadParts pending_answer_;  // goes out in the next report slot
  AnswerPolicy policy_;      // other programs outlast a connection
  std::optional<PadBattery> battery_;
  // Two buffers, one holding the newest report read, the other taking the next: a drain copies
  // nothing and allocates nothing.
  std::array<std::array<std::uint8_t, dualsense::kMaxInputReportSize>, 2> input_{};
  HolderRoll holders_;
  std::vector<std::string> holder_names_;  // holders_.names() as of the last look
  bool no_echo_said_ = false;
};
