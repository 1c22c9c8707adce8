#pragma once
// The DualSense driver: finds and opens the pad and carries the wanted state to it, reopening the
// pad on its own when it is unplugged or its Bluetooth link drops. It is passive: it works only in
// set_state() and run_due(), on the relay loop's thread, and tells the loop when it next has work.
// On those wakes, at most once a second, it reads what the pad reports back: the battery, and
// whether another program wrote to the pad, which it answers as AnswerPolicy says.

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
#include "driver/pad_opening.hpp"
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
  // How long the open waits for the pad's first full report over Bluetooth, to read its clock.
  static constexpr std::chrono::milliseconds kFirstFullReportWait{50};
  // How often the driver reads what the pad reports, which also tells that it is still there: on
  // the wake of a change when there is one, else on a wake of its own while nothing changes.
  static constexpr std::chrono::milliseconds kLivenessInterval{1000};
  static constexpr std::chrono::milliseconds kReconnectInterval{1000};
  // Over Bluetooth the pad plays its connection animation until its clock reads this (about
  // 3.4 s, as SDL's driver waits); a light-bar setup sent sooner may be ignored.
  static constexpr std::uint32_t kAnimationEndTicks = 10'200'000;
  // The pad's clock ticks three times a microsecond.
  static constexpr std::uint32_t kPadClockTicksPerMicrosecond = 3;

  // Opens a DualSense or DualSense Edge, USB before Bluetooth, and sends it the light-bar setup.
  // Throws ControllerError when no pad is attached or none can be opened. `clock` outlives the
  // driver: it is read once here, and by close(), never on a pass.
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

  // The state the driver is carrying to the pad.
  const PadState& wanted_state() const { return wanted_; }
  // Linux names them ("steam"); Windows none.
  const std::vector<std::string>& other_holders() const override { return holder_names_; }

 private:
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
  bool report_waits() const;
  void visit(TimePoint now);
  void send_report(TimePoint now);
  void release_setup(TimePoint now);
  void look(TimePoint now);
  Newest read_newest();
  Newest read_fresh(std::chrono::milliseconds within);
  void lose(TimePoint now);
  void reconnect(TimePoint now);
  bool write(dualsense::CommonBlock block, const std::optional<Triggers>& triggers);
  void look_for_holders();
  void say(const std::string& line) noexcept;

  // Declared before connection_ so that the device closes before the transport goes.
  std::unique_ptr<HidTransport> transport_;
  Log log_;
  Clock& clock_;

  PadState wanted_;

  std::optional<Connection> connection_;  // empty while the pad is away, and after close
  std::optional<PadState> last_sent_;     // as carried; empty: the pad's state is unknown
  TimePoint next_send_at_;
  TimePoint check_at_;
  TimePoint look_at_;
  TimePoint retry_at_;
  // Over Bluetooth, while the pad plays its connection animation: the setup and the colour wait.
  std::optional<TimePoint> setup_held_until_;
  Answer pending_answer_;  // goes out in the next report slot
  AnswerPolicy policy_;    // other programs outlast a connection
  std::optional<PadBattery> battery_;
  // Two buffers, one holding the newest report read, the other taking the next: a drain copies
  // nothing and allocates nothing.
  std::array<std::array<std::uint8_t, dualsense::kMaxInputReportSize>, 2> input_{};
  HolderRoll holders_;
  std::vector<std::string> holder_names_;  // holders_.names() as of the last look
  bool lost_ = false;
  bool refusal_said_ = false;  // since the loss, a return refused for another program's hold
  bool no_echo_said_ = false;
  bool closed_ = false;
};
