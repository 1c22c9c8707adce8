#include "triggers.hpp"

#include <gtest/gtest.h>

#include "fake_controller.hpp"

namespace {

using Calls = std::vector<std::string>;

struct TriggerState {
  TriggerEffect kind;
  int slot0, slot1, slot2;
};

// Every slot starts at 7 and both triggers on PulseB, so a slot a pass leaves alone shows up as 7.
void prime(FakeController& pad) {
  for (auto* trigger : {&pad.left, &pad.right}) {
    trigger->kind_ = TriggerEffect::PulseB;
    trigger->slots_.fill(7);
  }
}

void expect_state(const FakeController::Trigger& trigger, const TriggerState& state) {
  EXPECT_EQ(effect_name(trigger.kind_), std::string(effect_name(state.kind)));
  EXPECT_EQ(trigger.slots_[0], state.slot0);
  EXPECT_EQ(trigger.slots_[1], state.slot1);
  EXPECT_EQ(trigger.slots_[2], state.slot2);
}

TEST(HandleTriggers, RightTriggerByMode) {
  using enum TriggerEffect;
  const struct {
    const char* mode;
    TriggerState right;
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
    FakeController pad;
    prime(pad);
    handle_triggers(pad, {{"MODE", c.mode}, {"STIFFNESS", "0.5"}, {"LEFT_TRIGGER_MODE", "1"}});
    expect_state(pad.right, c.right);
  }
}

TEST(HandleTriggers, LeftTriggerByLeftModeAndMode) {
  using enum TriggerEffect;
  const struct {
    const char* left_mode;
    const char* mode;
    TriggerState left;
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
    FakeController pad;
    prime(pad);
    handle_triggers(pad, {{"MODE", c.mode}, {"LEFT_TRIGGER_MODE", c.left_mode}});
    expect_state(pad.left, c.left);
  }
}

TEST(HandleTriggers, CallOrder) {
  const struct {
    const char* left_mode;
    const char* mode;
    Calls calls;
  } cases[] = {
      {"1", "OFF", {"L Rigid", "L[1]=50", "L Off", "L[0]=0", "R Off", "R[0]=0"}},
      {"2", "FISHING_ROD", {"L Rigid", "L[1]=50", "R Pulse", "R[1]=30"}},
      {"0", "FISHING_ROD", {"L Off", "L[0]=0", "L Rigid", "L[1]=50", "R Pulse", "R[1]=30"}},
      {"2", "GUN_MANUAL", {"L RigidAB", "L[0]=255", "L[1]=90", "R Pulse", "R[1]=90"}},
      {"1", "THROWABLE", {"L Rigid", "L[1]=50", "R PulseA", "R[0]=160", "R[1]=30", "R[2]=230"}},
      {"1", "MELEE", {"L Rigid", "L[1]=10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left_mode) + " / " + c.mode);
    FakeController pad;
    handle_triggers(pad,
                    {{"MODE", c.mode}, {"LEFT_TRIGGER_MODE", c.left_mode}, {"STIFFNESS", "0"}});
    EXPECT_EQ(pad.calls, c.calls);
  }
}

TEST(HandleTriggers, EffectsCarryOverBetweenPasses) {
  FakeController pad;
  handle_triggers(pad, {{"MODE", "THROWABLE"}, {"LEFT_TRIGGER_MODE", "2"}});
  handle_triggers(pad, {{"MODE", "GUN_AUTOMATIC"}, {"LEFT_TRIGGER_MODE", "2"}});
  expect_state(pad.right, {TriggerEffect::PulseB, 9, 190, 230});
  handle_triggers(pad, {{"MODE", "MELEE"}, {"LEFT_TRIGGER_MODE", "2"}});
  expect_state(pad.left, {TriggerEffect::Rigid, 255, 10, 0});

  handle_triggers(pad, {{"MODE", "GUN_MANUAL"}, {"STIFFNESS", "1"}, {"LEFT_TRIGGER_MODE", "1"}});
  handle_triggers(pad, {{"MODE", "MELEE"}, {"LEFT_TRIGGER_MODE", "1"}});
  expect_state(pad.right, {TriggerEffect::Pulse, 9, 180, 230});
}

TEST(HandleTriggers, FailuresLeaveTheCallsMadeSoFar) {
  const struct {
    const char* name;
    StatusMap params;
    Calls calls;
  } cases[] = {
      {"no MODE", {{"LEFT_TRIGGER_MODE", "1"}}, {}},
      {"no MODE, left off first", {{"LEFT_TRIGGER_MODE", "0"}}, {"L Off", "L[0]=0"}},
      {"no STIFFNESS",
       {{"MODE", "GUN_MANUAL"}, {"LEFT_TRIGGER_MODE", "1"}},
       {"L Rigid", "L[1]=50", "R Pulse"}},
      {"STIFFNESS not a number",
       {{"MODE", "GUN_COCK"}, {"LEFT_TRIGGER_MODE", "1"}, {"STIFFNESS", "nan"}},
       {"L Rigid", "L[1]=50", "R Pulse"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeController pad;
    prime(pad);
    EXPECT_THROW(handle_triggers(pad, c.params), std::runtime_error);
    EXPECT_EQ(pad.calls, c.calls);
    EXPECT_EQ(pad.right.slots_[1], 7);
  }

  FakeController pad;
  pad.fail_force_ = true;
  EXPECT_THROW(handle_triggers(pad, {{"MODE", "RELOAD"}, {"LEFT_TRIGGER_MODE", "1"}}),
               std::runtime_error);
  EXPECT_EQ(pad.calls, (Calls{"L Rigid", "L[1]=50"}));
}

TEST(ResetTriggers, BothOffLeftFirst) {
  FakeController pad;
  prime(pad);
  reset_triggers(pad);
  EXPECT_EQ(pad.calls, (Calls{"L Off", "L[0]=0", "R Off", "R[0]=0"}));
  expect_state(pad.left, {TriggerEffect::Off, 0, 7, 7});
  expect_state(pad.right, {TriggerEffect::Off, 0, 7, 7});
}

TEST(StiffnessForce, TruncatedAndClampedToASlot) {
  const struct {
    const char* stiffness;
    int manual, cock;
  } cases[] = {
      {"0", 90, 20},    {"1", 180, 40},      {"0.5", 135, 30},    {"0.999999", 179, 39},
      {"-0.5", 45, 10}, {"-1", 0, 0},        {"-2", 0, 0},        {"1.84", 255, 56},
      {"2", 255, 60},   {"11.75", 255, 255}, {"1e300", 255, 255}, {"-1e300", 0, 0},
      {"-1.001", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stiffness_force(90, c.stiffness), c.manual) << c.stiffness;
    EXPECT_EQ(stiffness_force(20, c.stiffness), c.cock) << c.stiffness;
  }
  for (const char* bad : {"", "inf", "1e400", "x"}) {
    EXPECT_THROW(stiffness_force(90, bad), std::runtime_error) << bad;
  }
}

// Only the byte an effect reads as a strength is scaled, by its own trigger's strength: Rigid p2,
// PulseA and RigidAB p3. Positions (Rigid p1, Pulse p1 and p2), zone masks (PulseA and RigidAB p1
// and p2) and PulseB keep the table's bytes at any strength.
TEST(HandleTriggers, StrengthScalesOnlyTheStrengthByteOfItsOwnTrigger) {
  using enum TriggerEffect;
  const struct {
    TriggerStrengths strengths;
    const char* left_mode;
    const char* mode;
    TriggerState left, right;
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
    FakeController pad;
    prime(pad);
    handle_triggers(pad,
                    {{"MODE", c.mode}, {"STIFFNESS", "0.5"}, {"LEFT_TRIGGER_MODE", c.left_mode}},
                    c.strengths);
    expect_state(pad.left, c.left);
    expect_state(pad.right, c.right);
  }
}

}  // namespace
