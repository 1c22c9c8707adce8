// NativeInvoker's slot conventions, checked through what the fake host receives and answers.

#include <bit>

#include "host/native_invoker.hpp"
#include "host/script_hook.hpp"
#include "plugin_fixture.hpp"

namespace plugin_test {
namespace {

constexpr std::uint64_t kProbe = 0x1122334455667788;  // unknown to the model: recorded, answers 0

using NativeInvokerTest = PluginTest;

TEST_F(NativeInvokerTest, ArgumentsFillOneSlotEachInPushOrder) {
  const char* text = "LITERAL_STRING";
  std::uint32_t cell = 0;
  // One argument of each supported kind. The cell goes in as its address, not its content, and
  // Value64 is the way to fill all 64 bits of a slot with a number.
  hapticfeed::invokeNative(kProbe, std::uint32_t{0xFFFFFFFF}, std::int32_t{-1}, 0, text, &cell,
                           hapticfeed::Value64{0xFEDCBA9876543210});
  ASSERT_EQ(sim::host().model.calls().size(), 1U);
  const sim::NativeCall& call = sim::host().model.calls()[0];
  EXPECT_EQ(call.hash, kProbe);
  EXPECT_EQ(call.args,
            (std::vector<std::uint64_t>{
                0x00000000FFFFFFFF,  // 32-bit values are zero-extended, never sign-extended
                0x00000000FFFFFFFF, 0, reinterpret_cast<std::uintptr_t>(text),
                reinterpret_cast<std::uintptr_t>(&cell), 0xFEDCBA9876543210}));
  EXPECT_TRUE(sim::host().protocol_errors.empty());
}

struct ResultCase {
  std::uint64_t slot;
  std::uint32_t asInt;
  bool asFlag;
  float asFloat;
};

// Each row is one raw result slot and what each of the four readers must make of it.
class NativeResultTest : public PluginTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(NativeResultTest, ReadsTheLowHalfForIntsFlagsAndFloatsAndTheWholeSlotFor64Bits) {
  const ResultCase& c = GetParam();
  // Makes the model answer the probe with this slot on every call, so the four readers below see
  // the same bits.
  sim::host().model.forced_results[kProbe] = c.slot;
  EXPECT_EQ(hapticfeed::nativeInt(kProbe), c.asInt);
  EXPECT_EQ(hapticfeed::nativeFlag(kProbe), c.asFlag);
  EXPECT_EQ(hapticfeed::nativeFloat(kProbe), c.asFloat);
  EXPECT_EQ(hapticfeed::native64(kProbe).bits, c.slot);
}

// 0xDEADBEEF3F400000 shows the split: the low half 0x3F400000 is the int, counts as true and is
// 0.75 as a float, while only native64 returns the DEADBEEF part. In the last row 0xBF800000 has
// its top bit set and still reads as an unsigned int, and as the float -1.0.
INSTANTIATE_TEST_SUITE_P(
    Slots, NativeResultTest,
    ::testing::Values(ResultCase{0, 0, false, 0.0F},
                      ResultCase{0xFFFFFFFF00000000, 0, false, 0.0F},  // high bits are not the flag
                      ResultCase{1, 1, true, std::bit_cast<float>(1U)},
                      ResultCase{0xDEADBEEF3F400000, 0x3F400000, true, 0.75F},
                      ResultCase{0x00000000BF800000, 0xBF800000, true, -1.0F}));

// The flag is the native's return value, while the weapon hash arrives through the pointer. The
// cell starts at 0, so the final check proves that it was written.
TEST_F(NativeInvokerTest, OutParameterCellIsWrittenByTheGame) {
  game().weapon_in_hand = 0x169F59F7;
  std::uint32_t cell = 0;
  EXPECT_TRUE(
      hapticfeed::nativeFlag(hapticfeed::natives::kWeaponInHand, kCharacter, &cell, 0, 0, 0));
  EXPECT_EQ(cell, 0x169F59F7U);
}

TEST_F(NativeInvokerTest, FakeHostRecordsProtocolFaults) {
  // A push and a call with nothing begun give the first two faults, and the second nativeInit in a
  // row gives the third.
  nativePush64(1);
  nativeCall();
  nativeInit(kProbe);
  nativeInit(kProbe);
  // The loop runs to kMaxArgs inclusive, one push more than allowed, so exactly one fault about
  // the limit is recorded.
  for (std::size_t i = 0; i <= sim::FakeHost::kMaxArgs; ++i) nativePush64(i);
  EXPECT_EQ(
      sim::host().protocol_errors,
      (std::vector<std::string>{"nativePush64 without nativeInit", "nativeCall without nativeInit",
                                "nativeInit before the previous nativeCall",
                                "nativePush64 beyond the argument limit"}));
}

}  // namespace
}  // namespace plugin_test
