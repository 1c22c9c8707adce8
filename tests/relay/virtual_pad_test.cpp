// The virtual pad's own tests: its report checks against hand-made reports (CRCs computed once with
// Python's zlib, never with the code under test), its trace format, and its hidapi face in-process.

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pad_report.hpp"
#include "relay_process.hpp"
#include "trace.hpp"

namespace {

using vds::BarControl;
using vds::Link;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 10> kPulse135{0, 135, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 10> kRigid50{0, 50, 0, 0, 0, 0, 0, 0, 0, 0};

// Common block offsets as the layout gives them, counted from the report id: USB adds 1,
// Bluetooth 3.
struct Block {
  std::uint8_t flag0 = 0, flag1 = 0, flag2 = 0;
  std::uint8_t right_mode = 0, left_mode = 0;
  std::array<std::uint8_t, 10> right{}, left{};
  std::uint8_t setup = 0;
  std::array<std::uint8_t, 3> rgb{};
};

void put_block(Bytes& r, std::size_t at, const Block& b) {
  r[at + 0] = b.flag0;
  r[at + 1] = b.flag1;
  r[at + 38] = b.flag2;
  r[at + 10] = b.right_mode;
  std::copy(b.right.begin(), b.right.end(), r.begin() + static_cast<long>(at) + 11);
  r[at + 21] = b.left_mode;
  std::copy(b.left.begin(), b.left.end(), r.begin() + static_cast<long>(at) + 22);
  r[at + 41] = b.setup;
  std::copy(b.rgb.begin(), b.rgb.end(), r.begin() + static_cast<long>(at) + 44);
}

Bytes usb(const Block& b, std::size_t size = 48, std::uint8_t id = 0x02) {
  Bytes r(size);
  r[0] = id;
  if (size >= 48) put_block(r, 1, b);
  return r;
}

Bytes bluetooth(const Block& b, std::uint8_t seq_byte, std::uint8_t tag, std::uint32_t crc) {
  Bytes r(78);
  r[0] = 0x31;
  r[1] = seq_byte;
  r[2] = tag;
  put_block(r, 3, b);
  for (std::size_t i = 0; i < 4; ++i) r[74 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return r;
}

const Block kTriggers{
    .flag0 = 0x0c, .right_mode = 0x02, .left_mode = 0x01, .right = kPulse135, .left = kRigid50};
const Block kBar{.flag1 = 0x04, .flag2 = 0x02, .setup = 0x02, .rgb = {0, 110, 0}};

// zlib.crc32(bytes([seed]) + report[0:74]) for the reports above.
constexpr std::uint32_t kCrcTriggersSeq0 = 0x25e89c1c;
constexpr std::uint32_t kCrcTriggersSeq1 = 0x59d468b5;
constexpr std::uint32_t kCrcTriggersSeq2 = 0xdd91754e;
constexpr std::uint32_t kCrcTriggersSeq15 = 0xdd2afcc8;
constexpr std::uint32_t kCrcTriggersSeq1NoTag = 0xb9cf767b;
constexpr std::uint32_t kCrcTriggersLowNibble = 0xd224c012;
constexpr std::uint32_t kCrcBarSeq0 = 0xa9202631;

TEST(Crc32, MatchesZlibVectors) {
  Bytes zero(74);
  zero[0] = 0x31;
  zero[2] = 0x10;
  EXPECT_EQ(vds::crc32_seeded(0xA2, zero), 0x231501b5U);  // bytes b5 01 15 23
  const std::string digits = "123456789";
  EXPECT_EQ(vds::crc32_seeded(0xA1, std::span(reinterpret_cast<const std::uint8_t*>(digits.data()),
                                              digits.size())),
            0x88ed2411U);
  const Bytes counting{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(vds::crc32_seeded(0xA3, counting), 0xa5fed295U);
}

struct RejectCase {
  const char* name;
  Link link;
  Bytes report;
  const char* reason_part;
};

class RejectedReport : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedReport, LeavesStateAndSaysWhy) {
  const RejectCase& c = GetParam();
  vds::OutputDecoder decoder(c.link);
  vds::PadState state;
  state.rgb = {1, 2, 3};
  const vds::PadState before = state;
  const vds::Verdict verdict = decoder.apply(c.report, state);
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.reason.find(c.reason_part), std::string::npos) << verdict.reason;
  EXPECT_EQ(state, before);
}

Bytes corrupt(Bytes r) {
  r[20] ^= 0x01;
  return r;
}

Bytes shorten(Bytes r) {
  r.pop_back();
  return r;
}

Block with_flag1(Block b, std::uint8_t flag1) {
  b.flag1 = flag1;
  return b;
}

Block with_right_mode(Block b, std::uint8_t mode) {
  b.right_mode = mode;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedReport,
    testing::Values(
        RejectCase{"UsbShort", Link::Usb, usb(kTriggers, 47), "length 47"},
        RejectCase{"UsbLong", Link::Usb, usb(kTriggers, 64), "length 64"},
        RejectCase{"UsbWrongId", Link::Usb, usb(kTriggers, 48, 0x31), "report id 0x31"},
        RejectCase{"UsbEmpty", Link::Usb, Bytes{}, "empty"},
        RejectCase{"NoFlags", Link::Usb, usb(Block{.right_mode = 0x02}), "no valid flag"},
        RejectCase{"Attenuation", Link::Usb, usb(with_flag1(kTriggers, 0x40)), "0x40"},
        RejectCase{"CalibrationMode", Link::Usb, usb(with_right_mode(kTriggers, 0xFC)),
                   "calibration"},
        RejectCase{"BtUsbLayout", Link::Bluetooth, usb(kTriggers), "report id 0x02"},
        RejectCase{"BtShort", Link::Bluetooth,
                   shorten(bluetooth(kTriggers, 0x00, 0x10, kCrcTriggersSeq0)), "length 77"},
        RejectCase{"BtBadCrc", Link::Bluetooth,
                   corrupt(bluetooth(kTriggers, 0x00, 0x10, kCrcTriggersSeq0)), "CRC"},
        RejectCase{"BtNoTag", Link::Bluetooth,
                   bluetooth(kTriggers, 0x10, 0x00, kCrcTriggersSeq1NoTag), "tag 0x00"},
        RejectCase{"BtLowNibble", Link::Bluetooth,
                   bluetooth(kTriggers, 0x01, 0x10, kCrcTriggersLowNibble), "low nibble"}),
    [](const testing::TestParamInfo<RejectCase>& param) { return std::string(param.param.name); });

TEST(OutputDecoder, UsbReportsSetOnlyFlaggedFields) {
  vds::OutputDecoder decoder(Link::Usb);
  vds::PadState state;
  // Triggers only: the light bar fields in the same report are ignored without their flags.
  Block triggers = kTriggers;
  triggers.rgb = {9, 9, 9};
  ASSERT_TRUE(decoder.apply(usb(triggers), state).accepted);
  EXPECT_EQ(state.right.mode, 0x02);
  EXPECT_EQ(state.right.params, kPulse135);
  EXPECT_EQ(state.left.mode, 0x01);
  EXPECT_EQ(state.left.params, kRigid50);
  EXPECT_EQ(state.rgb, (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(state.bar, BarControl::Pad);

  // The 63-byte zero-padded form is taken too; light bar set-up and colour leave the triggers
  // alone.
  ASSERT_TRUE(decoder.apply(usb(kBar, 63), state).accepted);
  EXPECT_EQ(state.bar, BarControl::Host);
  EXPECT_EQ(state.rgb, (std::array<std::uint8_t, 3>{0, 110, 0}));
  EXPECT_EQ(state.right.params, kPulse135);

  // A calibration byte in a trigger whose flag is clear is not looked at.
  Block left_only{.flag0 = 0x08, .right_mode = 0xFC, .left_mode = 0x05};
  ASSERT_TRUE(decoder.apply(usb(left_only), state).accepted);
  EXPECT_EQ(state.left.mode, 0x05);
  EXPECT_EQ(state.left.params, (std::array<std::uint8_t, 10>{}));
  EXPECT_EQ(state.right.mode, 0x02);

  ASSERT_TRUE(decoder.apply(usb(Block{.flag1 = 0x08}), state).accepted);
  EXPECT_EQ(state.bar, BarControl::Released);
}

TEST(OutputDecoder, BluetoothChecksCrcTagAndSequence) {
  vds::OutputDecoder decoder(Link::Bluetooth);
  vds::PadState state;
  const vds::Verdict first = decoder.apply(bluetooth(kBar, 0x00, 0x10, kCrcBarSeq0), state);
  ASSERT_TRUE(first.accepted) << first.reason;
  EXPECT_EQ(first.sequence, 0);
  EXPECT_EQ(state.bar, BarControl::Host);
  EXPECT_EQ(state.rgb, (std::array<std::uint8_t, 3>{0, 110, 0}));

  const vds::Verdict second =
      decoder.apply(bluetooth(kTriggers, 0x10, 0x10, kCrcTriggersSeq1), state);
  ASSERT_TRUE(second.accepted) << second.reason;
  EXPECT_EQ(state.right.params, kPulse135);
  EXPECT_EQ(state.left.params, kRigid50);

  // Sequence 1 again: out of order.
  const vds::Verdict repeated =
      decoder.apply(bluetooth(kTriggers, 0x10, 0x10, kCrcTriggersSeq1), state);
  EXPECT_FALSE(repeated.accepted);
  EXPECT_NE(repeated.reason.find("sequence 1, expected 2"), std::string::npos) << repeated.reason;
  // One dropped report does not poison the ones after it.
  EXPECT_TRUE(decoder.apply(bluetooth(kTriggers, 0x20, 0x10, kCrcTriggersSeq2), state).accepted);
}

TEST(OutputDecoder, BluetoothSequenceWrapsAfterFifteen) {
  vds::OutputDecoder decoder(Link::Bluetooth);
  vds::PadState state;
  // A new connection may start anywhere.
  ASSERT_TRUE(decoder.apply(bluetooth(kTriggers, 0xF0, 0x10, kCrcTriggersSeq15), state).accepted);
  const vds::Verdict wrapped =
      decoder.apply(bluetooth(kTriggers, 0x00, 0x10, kCrcTriggersSeq0), state);
  EXPECT_TRUE(wrapped.accepted) << wrapped.reason;
  EXPECT_EQ(wrapped.sequence, 0);
}

TEST(Trace, LinesRoundTripStateAndReasons) {
  vds::PadState state;
  state.right = {0x22, {160, 30, 230, 0, 0, 0, 0, 0, 0, 0}};
  state.left = {0x25, {255, 90, 0, 0, 0, 0, 0, 0, 0, 7}};
  state.rgb = {255, 251, 0};
  state.bar = BarControl::Released;
  state.player_leds = 0x24;
  const std::string report = vds::TraceLine(42, "report").add("h", 3).state(state).text();
  const auto event = vds::parse_trace_line(report);
  ASSERT_TRUE(event.has_value()) << report;
  EXPECT_EQ(event->t_us, 42U);
  EXPECT_EQ(event->get("h"), "3");
  EXPECT_EQ(event->get("right"), "PulseA");
  EXPECT_EQ(vds::state_of(*event), state);

  const std::string rejected =
      vds::TraceLine(7, "reject").add("len", 47).reason("length 47, expected 48 or 63").text();
  const auto reject = vds::parse_trace_line(rejected);
  ASSERT_TRUE(reject.has_value());
  EXPECT_EQ(reject->get("reason"), "length 47, expected 48 or 63");
  EXPECT_EQ(reject->get("len"), "47");

  for (const char* bad : {"", "ev=report", "t=12", "t=x ev=open", "t=1 ev=open junk"}) {
    EXPECT_FALSE(vds::parse_trace_line(bad).has_value()) << bad;
  }
  EXPECT_EQ(vds::describe_trigger("right", state.right),
            "right trigger PulseA p1=160 p2=30 p3=230");
  EXPECT_EQ(vds::effect_name(0x07), "0x07");
  EXPECT_EQ(vds::effect_code("0x07"), 0x07);
}

// The library itself, called in-process. The environment is read at the first call after hid_exit.
class VirtualPadLibrary : public testing::Test {
 protected:
  void configure(const char* bus, const char* product = "") {
    setenv("VDS_BUS", bus, 1);
    setenv("VDS_PRODUCT", product, 1);
    setenv("VDS_TRACE", trace_.c_str(), 1);
    setenv("VDS_PLUG", plug_.c_str(), 1);
    ASSERT_EQ(hid_init(), 0);
  }
  void plug(const char* text) {
    vds::write_file(plug_.string() + ".new", text);
    std::filesystem::rename(plug_.string() + ".new", plug_);
  }
  std::vector<vds::TraceEvent> events(const char* name) const {
    std::vector<vds::TraceEvent> out;
    for (auto& e : vds::read_trace(trace_)) {
      if (e.ev == name) out.push_back(e);
    }
    return out;
  }
  void SetUp() override { plug("1 first\n"); }
  void TearDown() override {
    hid_exit();
    for (const char* name : {"VDS_BUS", "VDS_PRODUCT", "VDS_TRACE", "VDS_PLUG"}) unsetenv(name);
  }

  vds::TempDir dir_;
  std::filesystem::path trace_ = dir_.path() / "trace.txt";
  std::filesystem::path plug_ = dir_.path() / "plug";
};

TEST_F(VirtualPadLibrary, EnumeratesLikeTheRealPad) {
  struct Case {
    const char* bus;
    const char* product;
    hid_bus_type bus_type;
    int interface_number;
    unsigned short product_id;
  };
  for (const Case& c : {Case{"usb", "", HID_API_BUS_USB, 3, 0x0CE6},
                        Case{"bluetooth", "", HID_API_BUS_BLUETOOTH, -1, 0x0CE6},
                        Case{"usb", "0x0df2", HID_API_BUS_USB, 3, 0x0DF2}}) {
    SCOPED_TRACE(std::string(c.bus) + " " + c.product);
    configure(c.bus, c.product);
    hid_device_info* list = hid_enumerate(0x054C, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->vendor_id, 0x054C);
    EXPECT_EQ(list->product_id, c.product_id);
    EXPECT_EQ(list->bus_type, c.bus_type);
    EXPECT_EQ(list->interface_number, c.interface_number);
    hid_free_enumeration(list);
    EXPECT_EQ(hid_enumerate(0x054C, c.product_id == 0x0CE6 ? 0x0DF2 : 0x0CE6), nullptr);
    EXPECT_EQ(hid_enumerate(0x045E, 0), nullptr);
    hid_exit();
  }
  setenv("VDS_BUS", "serial", 1);
  EXPECT_EQ(hid_init(), -1);
}

TEST_F(VirtualPadLibrary, FeatureReportsAndWritesAreTraced) {
  configure("bluetooth");
  hid_device* dev = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(dev, nullptr);
  struct Feature {
    std::uint8_t id;
    int size;
  };
  for (const Feature f : {Feature{0x09, 20}, Feature{0x20, 64}, Feature{0x05, 41}}) {
    std::array<unsigned char, 80> buffer{};
    buffer[0] = f.id;
    ASSERT_EQ(hid_get_feature_report(dev, buffer.data(), buffer.size()), f.size);
    EXPECT_EQ(buffer[0], f.id);
    // Bluetooth feature reports end with a CRC seeded 0xA3 over the rest.
    const auto size = static_cast<std::size_t>(f.size);
    const std::uint32_t crc = vds::crc32_seeded(0xA3, std::span(buffer).first(size - 4));
    EXPECT_EQ(buffer[size - 4], crc & 0xFF);
    EXPECT_EQ(buffer[size - 1], crc >> 24);
  }
  std::array<unsigned char, 4> unknown{0x7E};
  EXPECT_EQ(hid_get_feature_report(dev, unknown.data(), unknown.size()), -1);

  // Full mode after reading 0x09: input reports are 0x31.
  std::array<unsigned char, 100> input{};
  ASSERT_EQ(hid_read_timeout(dev, input.data(), input.size(), 1000), 78);
  EXPECT_EQ(input[0], 0x31);

  const Bytes good = bluetooth(kBar, 0x00, 0x10, kCrcBarSeq0);
  EXPECT_EQ(hid_write(dev, good.data(), good.size()), 78);
  const Bytes bad = corrupt(bluetooth(kTriggers, 0x10, 0x10, kCrcTriggersSeq1));
  EXPECT_EQ(hid_write(dev, bad.data(), bad.size()), 78);  // the pad drops it silently
  hid_close(dev);

  const auto reports = events("report");
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports[0].get("seq"), "0");
  EXPECT_EQ(reports[0].get("f1"), "0x04");
  const auto state = vds::state_of(reports[0]);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->rgb, (std::array<std::uint8_t, 3>{0, 110, 0}));
  EXPECT_EQ(state->bar, BarControl::Host);
  ASSERT_EQ(events("reject").size(), 1U);
  EXPECT_NE(events("reject")[0].get("reason").find("CRC"), std::string::npos);
  EXPECT_EQ(events("feature").size(), 4U);
  EXPECT_EQ(events("open").size(), 1U);
  EXPECT_EQ(events("close").size(), 1U);
}

TEST_F(VirtualPadLibrary, UnplugKillsHandlesAndResetsThePad) {
  configure("usb");
  hid_device* old = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(old, nullptr);
  const Bytes triggers = usb(kTriggers);
  ASSERT_EQ(hid_write(old, triggers.data(), triggers.size()), 48);
  std::array<unsigned char, 64> input{};
  EXPECT_GE(hid_read_timeout(old, input.data(), input.size(), 0), 0);

  plug("0\n");
  EXPECT_EQ(hid_enumerate(0, 0), nullptr);
  EXPECT_EQ(hid_write(old, triggers.data(), triggers.size()), -1);
  EXPECT_EQ(hid_read_timeout(old, input.data(), input.size(), 0), -1);
  EXPECT_EQ(hid_open(0x054C, 0x0CE6, nullptr), nullptr);

  plug("1 second\n");
  // A handle from before the unplug stays dead even now that a pad is back.
  EXPECT_EQ(hid_write(old, triggers.data(), triggers.size()), -1);
  hid_device* fresh = hid_open_path("/dev/hidraw-vds0");
  ASSERT_NE(fresh, nullptr);
  const Bytes bar = usb(kBar);
  ASSERT_EQ(hid_write(fresh, bar.data(), bar.size()), 48);
  hid_close(old);
  hid_close(fresh);

  const auto reports = events("report");
  ASSERT_EQ(reports.size(), 2U);
  // The pad lost its trigger effects with its power.
  const auto after = vds::state_of(reports[1]);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->right.mode, 0);
  EXPECT_EQ(events("unplug").size(), 1U);
  EXPECT_EQ(events("plug").size(), 2U);  // the state at start, then the return
  EXPECT_EQ(events("write_failed").size(), 2U);

  // A changed plug text while present counts as a new connection too.
  hid_device* third = hid_open_path("/dev/hidraw-vds0");
  ASSERT_NE(third, nullptr);
  plug("1 third\n");
  EXPECT_EQ(hid_write(third, bar.data(), bar.size()), -1);
  hid_close(third);
}

TEST_F(VirtualPadLibrary, DeniedPadIsListedButCannotBeOpened) {
  plug("denied\n");
  configure("usb");
  hid_device_info* list = hid_enumerate(0x054C, 0x0CE6);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(hid_open_path(list->path), nullptr);
  EXPECT_NE(std::wstring(hid_error(nullptr)).find(L"Permission denied"), std::wstring::npos);
  hid_free_enumeration(list);
  ASSERT_EQ(events("open_failed").size(), 1U);
  EXPECT_EQ(events("open_failed")[0].get("reason"), "Permission denied");
}

}  // namespace
