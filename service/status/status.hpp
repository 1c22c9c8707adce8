#pragma once
// The status file's text decoded into values, once per distinct content: the activity mode, the
// left trigger's mode, the stiffness, and the light bar's health and pulse rate, clamped. Where
// the relay compares a value as text (MODE, LEFT_TRIGGER_MODE "0" and "2", HEALTH_OVERPOWERED
// "1"), the comparison is made here, exactly as written: case-sensitive, after trimming only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The twelve MODE texts, and Other for any other text (a lower-case "gun_manual" included).
enum class Mode : std::uint8_t {
  Off,
  Reload,
  Grapple,
  Melee,
  FishingRod,
  Throwable,
  LassoAttached,
  GunManual,
  GunCock,
  Cannon,
  GunAutomatic,
  GunAutomaticPrepare,
  Other,
};

// LEFT_TRIGGER_MODE: exactly "0" Off, exactly "2" RigidAB, any other text (the default "1", "02",
// " 2" before trimming is "2") Rigid.
enum class LeftTriggerMode : std::uint8_t { Off, Rigid, RigidAB };

struct Status {
  // Nothing when the file has no MODE line: the triggers' mode step fails with "the status has no
  // MODE".
  std::optional<Mode> mode;
  LeftTriggerMode left_trigger = LeftTriggerMode::Rigid;
  // STIFFNESS as a number; only the two manual gun modes read it, and fail with
  // `stiffness_problem` when it is none.
  std::optional<double> stiffness;
  std::string stiffness_problem;
  double health = 1.0;       // 0..1; 1 when it is no number
  double pulse_rate = 0.0;   // 0, or 0.2..2; 0 when it is 0 or less, or no number
  bool overpowered = false;  // HEALTH_OVERPOWERED is exactly "1"
  friend bool operator==(const Status&, const Status&) = default;
};

// The bad lines of one text: the messages of the first few, and how many there were.
struct ParseFailures {
  // Messages made at most: a file can hold half a million bad lines.
  static constexpr std::size_t kKept = 3;
  std::vector<std::string> first;
  std::size_t count = 0;
};

struct DecodedStatus {
  Status status;
  ParseFailures bad_lines;
};

// Decodes a status file's text. A line that is not exactly one key "=" value is skipped, and
// reported with the count of good lines before it; of a key given twice the last counts; keys the
// relay does not know are skipped.
DecodedStatus decode_status(std::string_view text);
