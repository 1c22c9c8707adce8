/*
 * Checks the table that turns the last pad state and a decoded status into the next state, an
 * effect and force slots for each trigger. The rows are written as lines of a status file, and
 * status_of decodes them first, so a change in the decoding can fail these tests too. The steps
 * build on each other: a later one can cover what an earlier one wrote, and a failure ends them
 * with the state reached so far. Tests that start from primed show which slots were written, and
 * the carry-over test feeds each result into the next pass.
 */
#include "effects/triggers.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// The status the relay decodes from these lines.
Status status_of(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) (text += line) += '\n';
  return decode_status(text).status;
}

struct Slots {
  TriggerEffect kind;
  int slot0, slot1, slot2;
};

// Every slot starts at 7 and both triggers on PulseB, so a slot a pass leaves alone shows up as 7.
PadState primed() {
  PadState state;
  for (TriggerState* trigger : {&state.left, &state.right}) {
    // GUN_AUTOMATIC sets PulseB as well, so its row differs from an untouched trigger by the slots
    // 9 and 190, not by the effect.
    trigger->effect = TriggerEffect::PulseB;
    trigger->forces.fill(7);
  }
  return state;
}

void expect_state(const TriggerState& trigger, const Slots& slots) {
  EXPECT_EQ(static_cast<int>(trigger.effect), static_cast<int>(slots.kind));
  EXPECT_EQ(trigger.forces[0], slots.slot0);
  EXPECT_EQ(trigger.forces[1], slots.slot1);
  EXPECT_EQ(trigger.forces[2], slots.slot2);
}

// The next state from a primed one; the table must not fail for these.
PadState next_from_primed(std::initializer_list<std::string> lines,
                          TriggerStrengths strengths = {}) {
  // Strengths left at their default give the table's own bytes, the same as 100 % does in the
  // strength test below.
  const TriggerOutcome outcome = next_triggers(primed(), status_of(lines), strengths);
  EXPECT_EQ(outcome.failure, std::nullopt);
  return outcome.state;
}

TEST(NextTriggers, RightTriggerByMode) {
  using enum TriggerEffect;
  // A mode writes just the slots it needs: OFF clears slot 0 and leaves 7 in the others. MELEE,
  // GRAPPLE, an unknown text and an empty one leave the right trigger alone, and none of them is a
  // failure. For the manual gun modes STIFFNESS=0.5 gives 90 × 1.5 = 135 and 20 × 1.5 = 30.
  const struct {
    const char* mode;
    Slots right;
  } cases[] = {
      {"OFF", {Off, 0, 7, 7}},
      {"GUN_MANUAL", {Pulse, 7, 135, 7}},
      {"GUN_COCK", {Pulse, 7, 30, 7}},
      {"THROWABLE", {PulseA, 160, 30, 230}},
      {"GUN_AUTOMATIC_PREPARE", {Rigid, 30, 255, 7}},
      {"GUN_AUTOMATIC", {PulseB, 9, 190, 7}},
      {"CANNON", {PulseA, 255, 200, 255}},
      {"RELOAD", {Off, 0, 7, 7}},
      {"FISHING_ROD", {Pulse, 7, 30, 7}},
      {"LASSO_ATTACHED", {Rigid, 7, 190, 7}},
      {"MELEE", {PulseB, 7, 7, 7}},
      {"GRAPPLE", {PulseB, 7, 7, 7}},
      {"gun_manual", {PulseB, 7, 7, 7}},
      {"", {PulseB, 7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const PadState next =
        next_from_primed({std::string("MODE=") + c.mode, "STIFFNESS=0.5", "LEFT_TRIGGER_MODE=1"});
    expect_state(next.right, c.right);
  }
}

TEST(NextTriggers, LeftTriggerByLeftModeAndMode) {
  using enum TriggerEffect;
  // The slots show the order of the steps. Left mode 0 turns the trigger off first, so MELEE then
  // keeps the 0 in slot 0. Left mode 2 writes 255 and 90, but not for FISHING_ROD, MELEE and
  // GRAPPLE, whose slot 0 still holds 7. The mode OFF acts after the left mode: slot 0 goes to 0
  // while the 90 stays behind.
  const struct {
    const char* left_mode;
    const char* mode;
    Slots left;
  } cases[] = {
      {"0", "OFF", {Off, 0, 7, 7}},
      {"0", "FISHING_ROD", {Rigid, 0, 50, 7}},
      {"0", "MELEE", {Rigid, 0, 10, 7}},
      {"0", "GRAPPLE", {Rigid, 0, 120, 7}},
      {"0", "GUN_AUTOMATIC", {Off, 0, 7, 7}},
      {"2", "OFF", {Off, 0, 90, 7}},
      {"2", "FISHING_ROD", {Rigid, 7, 50, 7}},
      {"2", "MELEE", {Rigid, 7, 10, 7}},
      {"2", "GRAPPLE", {Rigid, 7, 120, 7}},
      {"2", "CANNON", {RigidAB, 255, 90, 7}},
      {"1", "OFF", {Off, 0, 50, 7}},
      {"1", "FISHING_ROD", {Rigid, 7, 50, 7}},
      {"1", "MELEE", {Rigid, 7, 10, 7}},
      {"1", "GRAPPLE", {Rigid, 7, 120, 7}},
      {"1", "RELOAD", {Rigid, 7, 50, 7}},
      // Anything but exactly "0" or "2" is the default.
      {"3", "THROWABLE", {Rigid, 7, 50, 7}},
      {"02", "THROWABLE", {Rigid, 7, 50, 7}},
      {"", "THROWABLE", {Rigid, 7, 50, 7}},
      {"Off", "THROWABLE", {Rigid, 7, 50, 7}},
      // A mode no row knows still gets the left-trigger step.
      {"2", "melee", {RigidAB, 255, 90, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left_mode) + " / " + c.mode);
    const PadState next = next_from_primed(
        {std::string("MODE=") + c.mode, std::string("LEFT_TRIGGER_MODE=") + c.left_mode});
    expect_state(next.left, c.left);
  }
}

// The relay's next state comes from the last one: what a mode does not set carries over.
TEST(NextTriggers, EffectsCarryOverBetweenPasses) {
  const auto next = [](const PadState& state, std::initializer_list<std::string> lines) {
    return next_triggers(state, status_of(lines)).state;
  };
  PadState state;
  state = next(state, {"MODE=THROWABLE", "LEFT_TRIGGER_MODE=2"});
  state = next(state, {"MODE=GUN_AUTOMATIC", "LEFT_TRIGGER_MODE=2"});
  // 9 and 190 come from GUN_AUTOMATIC; 230 is the slot THROWABLE wrote one pass earlier.
  expect_state(state.right, {TriggerEffect::PulseB, 9, 190, 230});
  state = next(state, {"MODE=MELEE", "LEFT_TRIGGER_MODE=2"});
  // MELEE writes only the effect and the 10; 255 is left over from RigidAB, and 0 is what a new
  // PadState starts with.
  expect_state(state.left, {TriggerEffect::Rigid, 255, 10, 0});

  state = next(state, {"MODE=GUN_MANUAL", "STIFFNESS=1", "LEFT_TRIGGER_MODE=1"});
  state = next(state, {"MODE=MELEE", "LEFT_TRIGGER_MODE=1"});
  // MELEE does not touch the right trigger, so the 180 of GUN_MANUAL (90 × 2) is still there,
  // between the 9 and the 230 of the passes before it.
  expect_state(state.right, {TriggerEffect::Pulse, 9, 180, 230});

  state.light_bar = {1, 2, 3, true};
  EXPECT_EQ(next(state, {"MODE=OFF"}).light_bar, state.light_bar) << "the table sets no colour";
}

TEST(NextTriggers, AFailureKeepsWhatTheStepsBeforeItSet) {
  // Left mode 0 is applied before MODE is needed and left mode 1 after it, which is why the first
  // two rows differ. Without STIFFNESS the right trigger already has its new effect, Pulse, but
  // its slots are unchanged.
  const struct {
    const char* name;
    std::initializer_list<std::string> lines;
    Slots left, right;
    const char* failure;
  } cases[] = {
      {"no MODE",
       {"LEFT_TRIGGER_MODE=1"},
       {TriggerEffect::PulseB, 7, 7, 7},
       {TriggerEffect::PulseB, 7, 7, 7},
       "the status has no MODE"},
      {"no MODE, left off first",
       {"LEFT_TRIGGER_MODE=0"},
       {TriggerEffect::Off, 0, 7, 7},
       {TriggerEffect::PulseB, 7, 7, 7},
       "the status has no MODE"},
      {"no STIFFNESS",
       {"MODE=GUN_MANUAL", "LEFT_TRIGGER_MODE=1"},
       {TriggerEffect::Rigid, 7, 50, 7},
       {TriggerEffect::Pulse, 7, 7, 7},
       "the status has no STIFFNESS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TriggerOutcome outcome = next_triggers(primed(), status_of(c.lines));
    expect_state(outcome.state.left, c.left);
    expect_state(outcome.state.right, c.right);
    EXPECT_EQ(outcome.failure, std::optional<std::string>(c.failure));
  }
  // A STIFFNESS that is no number fails the manual gun modes, and no other.
  for (const char* bad : {"", "inf", "nan", "1e400", "x"}) {
    SCOPED_TRACE(bad);
    const auto cock =
        next_triggers(primed(), status_of({"MODE=GUN_COCK", std::string("STIFFNESS=") + bad}));
    // The value is quoted as decoded, so an empty one ends the message after the colon and space.
    // It is not the same failure as a missing STIFFNESS line.
    EXPECT_EQ(cock.failure, "STIFFNESS is not a number: " + std::string(bad));
    expect_state(cock.state.right, {TriggerEffect::Pulse, 7, 7, 7});
    EXPECT_EQ(
        next_triggers(primed(), status_of({"MODE=THROWABLE", std::string("STIFFNESS=") + bad}))
            .failure,
        std::nullopt);
  }
}

TEST(TriggersOff, BothOffOnly) {
  PadState state = primed();
  state.light_bar = {9, 8, 7, true};
  // Only the effect and slot 0 are written; the old bytes in slots 1 and 2 stay, as with the mode
  // OFF.
  const PadState off = triggers_off(state);
  expect_state(off.left, {TriggerEffect::Off, 0, 7, 7});
  expect_state(off.right, {TriggerEffect::Off, 0, 7, 7});
  EXPECT_EQ(off.light_bar, state.light_bar);
}

TEST(StiffnessForce, TruncatedAndClampedToASlot) {
  // The force is base × (1 + stiffness), cut to a whole number and held to 0..255. With 1.84 the
  // base 90 gives 255.6, so 255, and the base 20 gives 56.8, so 56. Below -1 the product is
  // negative and becomes 0. The rows with 1e300 need the clamp before the conversion to int, which
  // is undefined in C++ for a double out of range.
  const struct {
    double stiffness;
    int manual, cock;
  } cases[] = {
      {0, 90, 20},       {1, 180, 40},   {0.5, 135, 30},  {0.999999, 179, 39}, {-0.5, 45, 10},
      {-1, 0, 0},        {-2, 0, 0},     {1.84, 255, 56}, {2, 255, 60},        {11.75, 255, 255},
      {1e300, 255, 255}, {-1e300, 0, 0}, {-1.001, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stiffness_force(90, c.stiffness), c.manual) << c.stiffness;
    EXPECT_EQ(stiffness_force(20, c.stiffness), c.cock) << c.stiffness;
  }
}

// Only the byte an effect reads as a strength is scaled, by its own trigger's strength: Rigid p2,
// PulseA and RigidAB p3. Positions (Rigid p1, Pulse p1 and p2), zone masks (PulseA and RigidAB p1
// and p2) and PulseB keep the table's bytes at any strength.
TEST(NextTriggers, StrengthScalesOnlyTheStrengthByteOfItsOwnTrigger) {
  using enum TriggerEffect;
  // Strengths are percentages, left before right. At 50 the right trigger's 255 becomes 127 (from
  // 127.5), at 33 the left one's 50 becomes 16 (from 16.5), and at 120 the 190 of LASSO_ATTACHED
  // becomes 228.
  const struct {
    TriggerStrengths strengths;
    const char* left_mode;
    const char* mode;
    Slots left, right;
  } cases[] = {
      // The left trigger is given Rigid, then turned Off: its scaled p2 stays behind.
      {{50, 50}, "1", "OFF", {Off, 0, 25, 7}, {Off, 0, 7, 7}},
      // The gun's click (Pulse) has no strength byte.
      {{50, 50}, "1", "GUN_MANUAL", {Rigid, 7, 25, 7}, {Pulse, 7, 135, 7}},
      {{200, 200}, "1", "GUN_COCK", {Rigid, 7, 100, 7}, {Pulse, 7, 30, 7}},
      // Truncated toward zero (230 × 0.5 = 115), clamped after scaling (230 × 2 = 460).
      {{100, 50}, "2", "THROWABLE", {RigidAB, 255, 90, 7}, {PulseA, 160, 30, 115}},
      {{0, 200}, "2", "THROWABLE", {RigidAB, 255, 90, 7}, {PulseA, 160, 30, 255}},
      {{100, 50}, "1", "GUN_AUTOMATIC_PREPARE", {Rigid, 7, 50, 7}, {Rigid, 30, 127, 7}},
      {{0, 0}, "2", "GUN_AUTOMATIC_PREPARE", {RigidAB, 255, 90, 7}, {Rigid, 30, 0, 7}},
      {{50, 0}, "1", "GUN_AUTOMATIC", {Rigid, 7, 25, 7}, {PulseB, 9, 190, 7}},
      {{100, 50}, "0", "CANNON", {Off, 0, 7, 7}, {PulseA, 255, 200, 127}},
      {{33, 33}, "1", "RELOAD", {Rigid, 7, 16, 7}, {Off, 0, 7, 7}},
      {{33, 50}, "1", "FISHING_ROD", {Rigid, 7, 16, 7}, {Pulse, 7, 30, 7}},
      {{100, 120}, "1", "LASSO_ATTACHED", {Rigid, 7, 50, 7}, {Rigid, 7, 228, 7}},
      {{50, 200}, "2", "MELEE", {Rigid, 7, 5, 7}, {PulseB, 7, 7, 7}},
      {{200, 50}, "1", "GRAPPLE", {Rigid, 7, 240, 7}, {PulseB, 7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + c.left_mode + " at " +
                 std::to_string(c.strengths.left) + " % and " + std::to_string(c.strengths.right) +
                 " %");
    // STIFFNESS is given in every row because the manual gun modes would fail without it; it is
    // 0.5 as in the right trigger's table, so the unscaled 135 and 30 can be compared.
    const PadState next = next_from_primed({std::string("MODE=") + c.mode, "STIFFNESS=0.5",
                                            std::string("LEFT_TRIGGER_MODE=") + c.left_mode},
                                           c.strengths);
    expect_state(next.left, c.left);
    expect_state(next.right, c.right);
  }
}

}  // namespace
