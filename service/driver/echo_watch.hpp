#pragma once
// Tells padrelay's reports from other programs' on one connection to the pad: padrelay stamps each
// report it sends with a value of its own (never 0; others send 0), and the pad echoes the stamp
// of the last report it took. What the pad then reports about its triggers is learned from
// padrelay's own confirmed writes, never assumed.

#include <cstdint>
#include <optional>

#include "driver/answer_policy.hpp"
#include "driver/dualsense_reports.hpp"
#include "driver/pad_state.hpp"
#include "test_seam.hpp"

struct Triggers {
  TriggerState left;
  TriggerState right;
  friend bool operator==(const Triggers&, const Triggers&) = default;
};

class EchoWatch {
 public:
  // Looks after padrelay wrote, with no echo of its own yet, before the pad counts as one that does
  // not echo (a Bluetooth pad left in simple mode, a firmware without the field).
  static constexpr int kSilentLooks = 5;

  // `seed` makes the stamps of this connection unlike another program's counter; any value.
  explicit EchoWatch(std::uint32_t seed);

  // The stamp for the next report padrelay sends, which carries `triggers` when it sets them. Other
  // programs' reports leave the stamp 0.
  std::uint32_t stamp(const std::optional<Triggers>& triggers);

  struct Seen {
    PadLook look;
    bool gave_up = false;  // at this look: the pad does not echo, the watch is off for good
  };
  // A look at the pad: its newest report (nothing when none was read, or none with these fields)
  // and the triggers padrelay last sent.
  Seen look(const std::optional<dualsense::PadReport>& report, const Triggers& sent);

 private:
  friend struct TestSeam<EchoWatch>;

  // Every stamp this connection gave counts as padrelay's, not only the latest few: the pad queues
  // its reports and drops new ones while the queue is full, so the newest report a look finds can
  // be most of a second old and echo a stamp of hundreds of reports ago.
  bool own(std::uint32_t echo) const;
  // Whether the pad took padrelay's report with `echo` no earlier than the one that set the
  // triggers padrelay has on them now.
  bool since_triggers(std::uint32_t echo) const;

  std::uint32_t first_;  // the first stamp this connection gives
  std::uint32_t next_;   // the last stamp given
  bool stamped_ = false;
  std::uint32_t triggers_stamp_ = 0;     // the report that last set the triggers
  std::optional<Triggers> triggers_;     // what it set
  bool foreign_since_triggers_ = false;  // a look found another program's report since
  bool wrote_since_look_ = false;

  // Whether the pad echoes padrelay's stamps: unknown until it echoed one, or until it stayed
  // silent after too many of padrelay's writes, when the watch is off for good.
  enum class Echoes : std::uint8_t { Unknown, Yes, No };
  Echoes echoes_ = Echoes::Unknown;
  int silent_looks_ = 0;

  struct Learned {
    Triggers triggers;
    std::uint8_t classes;
  };
  std::optional<Learned> learned_;
  // The last look that found another program's report: what it showed.
  bool last_foreign_ = false;
  std::uint32_t last_foreign_echo_ = 0;
  std::uint8_t last_foreign_classes_ = 0;
};
