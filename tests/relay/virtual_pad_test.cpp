// The virtual pad's own tests: its report checks against hand-made reports (CRCs computed once with
// Python's zlib, never with the code under test), its trace format, and its hidapi face in-process.

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "other_program.hpp"
#include "pad_input.hpp"
#include "pad_report.hpp"
#include "relay_process.hpp"
#include "trace.hpp"

namespace {

using vds::BarControl;
using vds::Link;
using Bytes = std::vector<std::uint8_t>;

// Ten trigger parameter bytes, used both as what a report carries and as what the decoded state
// must hold. The mode byte is kept apart: `kTriggers` pairs these with 0x02 on the right and
// `kRigid50` with 0x01 on the left.
constexpr std::array<std::uint8_t, 10> kPulse135{0, 135, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 10> kRigid50{0, 50, 0, 0, 0, 0, 0, 0, 0, 0};

// Common block offsets as the layout gives them, counted from the report id: USB adds 1,
// Bluetooth 3.
struct Block {
  // Each field starts at zero, so a test names just the bytes it cares about. A block whose three
  // flags all stay zero is refused as a whole, which the NoFlags case relies on.
  std::uint8_t flag0 = 0, flag1 = 0, flag2 = 0;
  std::uint8_t right_mode = 0, left_mode = 0;
  std::array<std::uint8_t, 10> right{}, left{};
  std::uint8_t setup = 0;
  std::array<std::uint8_t, 3> rgb{};
  std::uint32_t ts = 0;  // host timestamp
};

// Writes the block into `r` from index `at` on and does no bounds check: the last byte written is
// `at + 46`. With `at` 1 that is index 47, the end of a 48-byte USB report; with `at` 3 it is 49,
// well before the Bluetooth CRC at 74.
void put_block(Bytes& r, std::size_t at, const Block& b) {
  r[at + 0] = b.flag0;
  r[at + 1] = b.flag1;
  r[at + 38] = b.flag2;
  r[at + 10] = b.right_mode;
  std::copy(b.right.begin(), b.right.end(), r.begin() + static_cast<long>(at) + 11);
  r[at + 21] = b.left_mode;
  std::copy(b.left.begin(), b.left.end(), r.begin() + static_cast<long>(at) + 22);
  // Lowest byte first: a timestamp of 0x11223344 becomes 44 33 22 11.
  for (std::size_t i = 0; i < 4; ++i) r[at + 32 + i] = static_cast<std::uint8_t>(b.ts >> (8 * i));
  r[at + 41] = b.setup;
  std::copy(b.rgb.begin(), b.rgb.end(), r.begin() + static_cast<long>(at) + 44);
}

// Builds a USB report of `size` bytes, which must be at least 1 because the id is always written.
// Below 48 the block would not fit, so it is left out and the rest stays zero; above 48 the extra
// bytes are zero padding.
Bytes usb(const Block& b, std::size_t size = 48, std::uint8_t id = 0x02) {
  Bytes r(size);
  r[0] = id;
  if (size >= 48) put_block(r, 1, b);
  return r;
}

// The CRC is handed in, so a wrong one can be sent on purpose and a fault in the library's own CRC
// cannot hide itself. It must belong to exactly these 74 bytes, `seq_byte` and `tag` included. The
// sequence number sits in the high nibble of `seq_byte`: 0x10 is 1, 0xF0 is 15.
Bytes bluetooth(const Block& b, std::uint8_t seq_byte, std::uint8_t tag, std::uint32_t crc) {
  Bytes r(78);
  r[0] = 0x31;
  r[1] = seq_byte;
  r[2] = tag;
  put_block(r, 3, b);
  for (std::size_t i = 0; i < 4; ++i) r[74 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return r;
}

// Flag bit 0x08 stands for the left trigger and 0x04 for the right, so 0x0c sets both. The six
// `kCrcTriggers` constants cover these bytes: change one byte here and each of them has to be
// computed again.
const Block kTriggers{
    .flag0 = 0x0c, .right_mode = 0x02, .left_mode = 0x01, .right = kPulse135, .left = kRigid50};
// Sets up the light bar and its colour and leaves flag0 clear, so that applying it must not touch
// the triggers. `kCrcBarSeq0` covers these bytes.
const Block kBar{.flag1 = 0x04, .flag2 = 0x02, .setup = 0x02, .rgb = {0, 110, 0}};

// zlib.crc32(bytes([seed]) + report[0:74]) for the reports above.
constexpr std::uint32_t kCrcTriggersSeq0 = 0x25e89c1c;
constexpr std::uint32_t kCrcTriggersSeq1 = 0x59d468b5;
constexpr std::uint32_t kCrcTriggersSeq2 = 0xdd91754e;
constexpr std::uint32_t kCrcTriggersSeq15 = 0xdd2afcc8;
// This CRC and the low-nibble one are right for their odd headers, so a refusal can come only from
// the tag or the nibble and not from the CRC check.
constexpr std::uint32_t kCrcTriggersSeq1NoTag = 0xb9cf767b;
constexpr std::uint32_t kCrcTriggersLowNibble = 0xd224c012;
constexpr std::uint32_t kCrcBarSeq0 = 0xa9202631;

// The seed counts as one more byte in front of the data. Three seeds are tried because each kind
// of Bluetooth report has its own: 0xA2 for output, 0xA1 for input and 0xA3 for feature reports.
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

// One report that must be refused on the given link. `reason_part` needs to be only a piece of the
// reason, so the wording around it may change.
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
  // A colour other than the default, so that a decoder which cleared the state while refusing the
  // report would be caught by the comparison below.
  state.rgb = {1, 2, 3};
  const vds::PadState before = state;
  const vds::Verdict verdict = decoder.apply(c.report, state);
  EXPECT_FALSE(verdict.accepted);
  EXPECT_NE(verdict.reason.find(c.reason_part), std::string::npos) << verdict.reason;
  EXPECT_EQ(state, before);
}

// Flips one bit of byte 20 and leaves the CRC as it was, so length and header still pass and the
// CRC alone gives the damage away. The report comes in by value, so the caller's copy stays whole;
// it needs at least 21 bytes.
Bytes corrupt(Bytes r) {
  r[20] ^= 0x01;
  return r;
}

// Drops the last byte, which in a Bluetooth report is the top byte of the CRC: 78 bytes become 77.
Bytes shorten(Bytes r) {
  r.pop_back();
  return r;
}

// Replaces flag1 and keeps flag0, so the report still carries valid trigger flags and is refused
// for the bit under test, not for having no flags.
Block with_flag1(Block b, std::uint8_t flag1) {
  b.flag1 = flag1;
  return b;
}

Block with_right_mode(Block b, std::uint8_t mode) {
  b.right_mode = mode;
  return b;
}

// The expected reasons also fix the order of the checks. BtUsbLayout is wrong in both id and
// length and must be refused for its id; BtShort has lost part of its CRC and must be refused for
// its length. BtNoTag starts at sequence 1, which is no fault in the first report of a connection.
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

// The steps share one decoder and one state, so each checks what its report changed and also what
// it left over from the reports before. Their order matters.
TEST(OutputDecoder, UsbReportsSetOnlyFlaggedFields) {
  vds::OutputDecoder decoder(Link::Usb);
  vds::PadState state;
  // Triggers only: the light bar fields in the same report are ignored without their flags.
  Block triggers = kTriggers;
  // A colour without its flag: if the decoder took it, `rgb` would read 9,9,9 below instead of the
  // initial zeros.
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
  // Mode and parameters are replaced together: this report's zeros overwrite the 50 that
  // `kRigid50` had left there.
  EXPECT_EQ(state.left.params, (std::array<std::uint8_t, 10>{}));
  // Still 0x02 from the first report, since the right trigger's flag was clear this time.
  EXPECT_EQ(state.right.mode, 0x02);

  // A single flag1 bit is enough for a valid report. This one carries neither colour nor trigger
  // effects and only hands the light bar back.
  ASSERT_TRUE(decoder.apply(usb(Block{.flag1 = 0x08}), state).accepted);
  EXPECT_EQ(state.bar, BarControl::Released);
}

// Uses one decoder throughout, because the sequence check compares each report with the one before
// it on the same connection.
TEST(OutputDecoder, BluetoothChecksCrcTagAndSequence) {
  vds::OutputDecoder decoder(Link::Bluetooth);
  vds::PadState state;
  const vds::Verdict first = decoder.apply(bluetooth(kBar, 0x00, 0x10, kCrcBarSeq0), state);
  ASSERT_TRUE(first.accepted) << first.reason;
  EXPECT_EQ(first.sequence, 0);
  EXPECT_EQ(state.bar, BarControl::Host);
  EXPECT_EQ(state.rgb, (std::array<std::uint8_t, 3>{0, 110, 0}));

  // Sequence byte 0x10 is number 1, which follows the 0 of the first report.
  const vds::Verdict second =
      decoder.apply(bluetooth(kTriggers, 0x10, 0x10, kCrcTriggersSeq1), state);
  ASSERT_TRUE(second.accepted) << second.reason;
  EXPECT_EQ(state.right.params, kPulse135);
  EXPECT_EQ(state.left.params, kRigid50);

  // Sequence 1 again: out of order.
  const vds::Verdict repeated =
      decoder.apply(bluetooth(kTriggers, 0x10, 0x10, kCrcTriggersSeq1), state);
  // Length, tag and CRC are the same as in the report just accepted, so only the sequence number
  // can be the reason for refusing it.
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
  // After 15 comes (15 + 1) % 16 = 0, so a header byte of 0x00 is in order here.
  const vds::Verdict wrapped =
      decoder.apply(bluetooth(kTriggers, 0x00, 0x10, kCrcTriggersSeq0), state);
  EXPECT_TRUE(wrapped.accepted) << wrapped.reason;
  EXPECT_EQ(wrapped.sequence, 0);
}

TEST(Trace, LinesRoundTripStateAndReasons) {
  vds::PadState state;
  state.right = {0x22, {160, 30, 230, 0, 0, 0, 0, 0, 0, 0}};
  // The tenth parameter is not zero, so the round trip fails if the trace keeps only the first few
  // parameters.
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
  // `state_of` gives an optional; an empty one compares unequal to `state`, so this also checks
  // that the line held a full state.
  EXPECT_EQ(vds::state_of(*event), state);

  const std::string rejected =
      vds::TraceLine(7, "reject").add("len", 47).reason("length 47, expected 48 or 63").text();
  // The reason contains spaces and a comma, and must come back as one value although fields on the
  // line are themselves parted by spaces.
  const auto reject = vds::parse_trace_line(rejected);
  ASSERT_TRUE(reject.has_value());
  EXPECT_EQ(reject->get("reason"), "length 47, expected 48 or 63");
  EXPECT_EQ(reject->get("len"), "47");

  // In turn: nothing at all, no time, no event name, a time that is not a number, and a word
  // without "=". Each makes the whole line unreadable, not just the bad field.
  for (const char* bad : {"", "ev=report", "t=12", "t=x ev=open", "t=1 ev=open junk"}) {
    EXPECT_FALSE(vds::parse_trace_line(bad).has_value()) << bad;
  }
  // The seven zero parameters after the third are not listed.
  EXPECT_EQ(vds::describe_trigger("right", state.right),
            "right trigger PulseA p1=160 p2=30 p3=230");
  // A code without a name is written as hex, and that text turns back into the same code, so a
  // trace can hold effects the tables do not know.
  EXPECT_EQ(vds::effect_name(0x07), "0x07");
  EXPECT_EQ(vds::effect_code("0x07"), 0x07);
}

TEST(Trace, ReportsThatChangeNothingAreFoundPerConnection) {
  vds::PadState green;
  green.rgb = {0, 110, 0};
  vds::PadState blue = green;
  blue.rgb = {0, 0, 255};
  // Builds events by writing a trace line and parsing it again, so the test sees what a reader of
  // a real trace would. `other` marks the report as another program's. The parse result is used
  // unchecked, so the line has to be one the parser takes.
  auto report = [](std::uint64_t t, const vds::PadState& state, bool other = false) {
    vds::TraceLine line(t, "report");
    if (other) line.add("from", "other");
    return *vds::parse_trace_line(line.state(state).text());
  };
  auto plain = [](std::uint64_t t, const char* ev) {
    return *vds::parse_trace_line(vds::TraceLine(t, ev).text());
  };
  // A report is compared with the pad's state at that moment, whoever set it. That is why the one
  // at 5 counts as a change: the pad was blue since 4. A plug-in or an open starts the comparison
  // afresh, so 10 and 12 are not found, while 13 repeats 12.
  const std::vector<vds::TraceEvent> events = {
      plain(1, "open"),
      report(2, green),
      report(3, green),  // changes nothing
      report(4, blue, true),
      report(5, green),  // puts the colour back over another program's
      report(6, blue, true),
      report(7, blue, true),  // another program's repeat is not the relay's
      plain(8, "unplug"),
      plain(9, "plug"),
      report(10, vds::PadState{}),  // the first after a plug-in
      plain(11, "open"),
      report(12, vds::PadState{}),  // the first on a new connection
      report(13, vds::PadState{}),  // changes nothing
  };
  std::vector<std::uint64_t> found;
  for (const auto& e : vds::unchanging_reports(events)) found.push_back(e.t_us);
  EXPECT_EQ(found, (std::vector<std::uint64_t>{3, 13}));
}

// The library itself, called in-process. The environment is read at the first call after hid_exit.
class VirtualPadLibrary : public testing::Test {
 protected:
  // Sets the environment and then starts the library, which fixes the settings until `hid_exit`.
  // Other VDS_ variables must therefore be set before this call. A failed assertion here ends only
  // this helper, not the test that called it.
  void configure(const char* bus, const char* product = "") {
    setenv("VDS_BUS", bus, 1);
    setenv("VDS_PRODUCT", product, 1);
    setenv("VDS_TRACE", trace_.c_str(), 1);
    setenv("VDS_PLUG", plug_.c_str(), 1);
    ASSERT_EQ(hid_init(), 0);
  }
  // Writes the text beside the plug file and renames it into place, so the pad sees either the old
  // text or the new one and never half of it. The text starts with 1, 0 or "denied"; the word
  // after a 1 makes it differ from the last text, which counts as a new connection.
  void plug(const char* text) {
    vds::write_file(plug_.string() + ".new", text);
    std::filesystem::rename(plug_.string() + ".new", plug_);
  }
  // Reads the trace file afresh at each call, so a result is a snapshot: take it again after
  // further pad calls. The order of the trace is kept.
  std::vector<vds::TraceEvent> events(const char* name) const {
    std::vector<vds::TraceEvent> out;
    for (auto& e : vds::read_trace(trace_)) {
      if (e.ev == name) out.push_back(e);
    }
    return out;
  }
  void SetUp() override { plug("1 first\n"); }
  // The library is shut down before its variables are removed, and the removal keeps one test's
  // settings from reaching the next in the same process. A test that adds a VDS_ variable has to
  // add it to this list.
  void TearDown() override {
    hid_exit();
    for (const char* name : {"VDS_BUS", "VDS_PRODUCT", "VDS_TRACE", "VDS_PLUG", "VDS_OTHER",
                             "VDS_ECHO", "VDS_CLASSES", "VDS_BATTERY", "VDS_CLOCK"}) {
      unsetenv(name);
    }
  }
  // Plays another program's reports: the pad takes the file's new text at its next call.
  void other(const char* text) {
    // A test that wants this must call it once before `configure`, so that the variable is set
    // when the library reads its environment. Later calls matter only for the new file text, which
    // is swapped in by a rename as in `plug`.
    setenv("VDS_OTHER", other_.c_str(), 1);
    vds::write_file(other_.string() + ".new", text);
    std::filesystem::rename(other_.string() + ".new", other_);
  }
  // The reports queued so far, oldest first, then one sent after them.
  static std::vector<vds::InputFields> drain_then_fresh(hid_device* dev, Link link) {
    // After the queue is empty, one more report is awaited for up to a second. That last one was
    // sent after the caller's latest write, so `back()` shows its effect, while the earlier ones
    // may still show the old state. On a dead handle the result may be empty.
    std::vector<vds::InputFields> got;
    std::array<unsigned char, 100> buffer{};
    for (;;) {
      const int size = hid_read_timeout(dev, buffer.data(), buffer.size(), 0);
      if (size <= 0) break;
      got.push_back(read_fields(link, buffer, size));
    }
    const int size = hid_read_timeout(dev, buffer.data(), buffer.size(), 1000);
    if (size > 0) got.push_back(read_fields(link, buffer, size));
    return got;
  }
  // A report that cannot be read fails the test but yields default fields, so a draining loop can
  // carry on. The 10-byte simple Bluetooth report counts as unreadable, so the pad must be in full
  // mode before this is used.
  static vds::InputFields read_fields(Link link, const std::array<unsigned char, 100>& buffer,
                                      int size) {
    const auto fields =
        vds::read_input_report(link, std::span(buffer).first(static_cast<std::size_t>(size)));
    EXPECT_TRUE(fields.has_value()) << "input report of " << size << " bytes not understood";
    return fields.value_or(vds::InputFields{});
  }

  // Declared before the three paths because they are built from it, and members are initialised in
  // the order of their declaration.
  vds::TempDir dir_;
  std::filesystem::path trace_ = dir_.path() / "trace.txt";
  std::filesystem::path plug_ = dir_.path() / "plug";
  std::filesystem::path other_ = dir_.path() / "other";
};

TEST_F(VirtualPadLibrary, EnumeratesLikeTheRealPad) {
  struct Case {
    const char* bus;
    const char* product;
    hid_bus_type bus_type;
    int interface_number;
    unsigned short product_id;
  };
  // The interface number tells the links apart: 3 on USB, -1 on Bluetooth, where hidapi has no USB
  // interface to name. The third case checks that VDS_PRODUCT changes the product id.
  for (const Case& c : {Case{"usb", "", HID_API_BUS_USB, 3, 0x0CE6},
                        Case{"bluetooth", "", HID_API_BUS_BLUETOOTH, -1, 0x0CE6},
                        Case{"usb", "0x0df2", HID_API_BUS_USB, 3, 0x0DF2}}) {
    SCOPED_TRACE(std::string(c.bus) + " " + c.product);
    configure(c.bus, c.product);
    // Product 0 matches any product of the vendor, so the list shows what the pad calls itself.
    // The call further down that names the other product id must find nothing.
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
    // Without this the next round's `configure` would change variables that the running library no
    // longer reads.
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
  // hidapi takes the report id in the first byte of the buffer and writes the report over it, so
  // the id has to be set before each call.
  for (const Feature f : {Feature{0x09, 20}, Feature{0x20, 64}, Feature{0x05, 41}}) {
    std::array<unsigned char, 80> buffer{};
    buffer[0] = f.id;
    ASSERT_EQ(hid_get_feature_report(dev, buffer.data(), buffer.size()), f.size);
    EXPECT_EQ(buffer[0], f.id);
    // Bluetooth feature reports end with a CRC seeded 0xA3 over the rest.
    const auto size = static_cast<std::size_t>(f.size);
    const std::uint32_t crc = vds::crc32_seeded(0xA3, std::span(buffer).first(size - 4));
    // The CRC lies lowest byte first in the last four bytes: for the 20-byte report, its low byte
    // is at index 16 and its top byte at 19.
    EXPECT_EQ(buffer[size - 4], crc & 0xFF);
    EXPECT_EQ(buffer[size - 1], crc >> 24);
  }
  std::array<unsigned char, 4> unknown{0x7E};
  // An unknown id fails but is still traced, which is why four feature events are expected below
  // and not three.
  EXPECT_EQ(hid_get_feature_report(dev, unknown.data(), unknown.size()), -1);

  // Full mode after reading 0x09: input reports are 0x31 (once those sent before have been read).
  std::array<unsigned char, 100> input{};
  // Skips the 10-byte reports queued before the pad changed mode. The read that ends the loop may
  // itself have taken a 78-byte report; the next line then waits for another.
  while (hid_read_timeout(dev, input.data(), input.size(), 0) == 10) {
  }
  ASSERT_EQ(hid_read_timeout(dev, input.data(), input.size(), 1000), 78);
  EXPECT_EQ(input[0], 0x31);

  const Bytes good = bluetooth(kBar, 0x00, 0x10, kCrcBarSeq0);
  EXPECT_EQ(hid_write(dev, good.data(), good.size()), 78);
  const Bytes bad = corrupt(bluetooth(kTriggers, 0x10, 0x10, kCrcTriggersSeq1));
  // The write reports its full length even though the pad refused the data, so a caller cannot
  // learn of the refusal from hidapi. Only the trace's reject event tells.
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
  // Zero is allowed because no input report may be waiting yet; only -1 would mean a dead handle.
  EXPECT_GE(hid_read_timeout(old, input.data(), input.size(), 0), 0);

  plug("0\n");
  EXPECT_EQ(hid_enumerate(0, 0), nullptr);
  // The first of the two failed writes counted below; the second is the one on the same handle
  // after the pad's return.
  EXPECT_EQ(hid_write(old, triggers.data(), triggers.size()), -1);
  EXPECT_EQ(hid_read_timeout(old, input.data(), input.size(), 0), -1);
  EXPECT_EQ(hid_open(0x054C, 0x0CE6, nullptr), nullptr);

  plug("1 second\n");
  // A handle from before the unplug stays dead even now that a pad is back.
  EXPECT_EQ(hid_write(old, triggers.data(), triggers.size()), -1);
  // The path is the same after the return, so the new handle differs from the old one only by the
  // connection it belongs to.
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
  // The bar report carries no trigger flags, so a mode still at 0x02 here would mean that the
  // effect had outlived the unplug.
  EXPECT_EQ(after->right.mode, 0);
  EXPECT_EQ(events("unplug").size(), 1U);
  EXPECT_EQ(events("plug").size(), 2U);  // the state at start, then the return
  EXPECT_EQ(events("write_failed").size(), 2U);

  // A changed plug text while present counts as a new connection too.
  hid_device* third = hid_open_path("/dev/hidraw-vds0");
  ASSERT_NE(third, nullptr);
  // The pad is never absent here, yet the handle opened under "1 second" dies because the text is
  // now another one.
  plug("1 third\n");
  EXPECT_EQ(hid_write(third, bar.data(), bar.size()), -1);
  hid_close(third);
}

TEST_F(VirtualPadLibrary, DeniedPadIsListedButCannotBeOpened) {
  // Replaces the text from `SetUp` before the library starts, so the pad is denied from its first
  // call on.
  plug("denied\n");
  configure("usb");
  hid_device_info* list = hid_enumerate(0x054C, 0x0CE6);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(hid_open_path(list->path), nullptr);
  // A failed open leaves no device to ask, so the message comes from hidapi's global error, read
  // with a null device before further calls can replace it.
  EXPECT_NE(std::wstring(hid_error(nullptr)).find(L"Permission denied"), std::wstring::npos);
  hid_free_enumeration(list);
  ASSERT_EQ(events("open_failed").size(), 1U);
  EXPECT_EQ(events("open_failed")[0].get("reason"), "Permission denied");
}

// ---------------------------------------------------------------------------------------------------
// What the pad reports back

TEST(PadInput, FieldsSitWhereThePadPutsThem) {
  // The bytes within clock and echo all differ, so a wrong byte order or an offset that is one off
  // shows up at once.
  const vds::InputFields fields{
      .clock = 0x01020304, .echo = 0xAABBCCDD, .classes = 0x12, .battery = 0x16, .counter = 5};
  vds::InputBuffer out{};
  ASSERT_EQ(vds::build_input_report(Link::Usb, true, fields, out), 64U);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ((std::array<std::uint8_t, 4>{out[28], out[29], out[30], out[31]}),
            (std::array<std::uint8_t, 4>{0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ((std::array<std::uint8_t, 4>{out[44], out[45], out[46], out[47]}),
            (std::array<std::uint8_t, 4>{0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_EQ(out[48], 0x12);
  EXPECT_EQ(out[53], 0x16);

  // Bluetooth: every field one byte further, the sequence in byte 1's high nibble, and the CRC
  // (zlib.crc32 of 0xA1 and bytes 0 to 73) in bytes 74 to 77.
  Bytes want(78);
  want[0] = 0x31;
  // The counter appears twice in the Bluetooth report: 5 in the high nibble here, which gives
  // 0x50, and 5 as a plain byte at index 8.
  want[1] = 0x50;
  for (std::size_t i = 2; i < 6; ++i) want[i] = 0x80;
  want[8] = 5;
  want[9] = 0x08;
  for (std::size_t i = 0; i < 4; ++i) {
    want[29 + i] = static_cast<std::uint8_t>(0x01020304U >> (8 * i));
    want[45 + i] = static_cast<std::uint8_t>(0xAABBCCDDU >> (8 * i));
    want[74 + i] = static_cast<std::uint8_t>(0x63c37e4aU >> (8 * i));
  }
  want[49] = 0x12;
  want[54] = 0x16;
  ASSERT_EQ(vds::build_input_report(Link::Bluetooth, true, fields, out), 78U);
  // Compares the whole buffer, not just the known fields. `out` still held the USB report before
  // this build, so leftover bytes from it would show here as well.
  EXPECT_EQ(Bytes(out.begin(), out.end()), want);

  const auto back = vds::read_input_report(Link::Bluetooth, want);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->echo, 0xAABBCCDDU);
  EXPECT_EQ(back->clock, 0x01020304U);
  // Byte 20 belongs to none of the fields read back, so only the CRC check can make the reader
  // refuse this report.
  EXPECT_FALSE(vds::read_input_report(Link::Bluetooth, corrupt(want)).has_value());

  // Simple mode carries none of it.
  ASSERT_EQ(vds::build_input_report(Link::Bluetooth, false, fields, out), 10U);
  EXPECT_FALSE(vds::read_input_report(Link::Bluetooth, std::span(out).first(10)).has_value());
}

TEST(PadInput, BatteryTextsAndTheirByte) {
  struct Case {
    const char* text;
    std::uint8_t byte;  // level = percent / 10 low, charge high
  };
  // Worked through: 70 gives level 7 and charging is 1, so 0x17; 100 gives level 10 and full is 2,
  // so 0x2A. The division drops the rest, so 99 is level 9 and 5 is level 0. Without a word after
  // the number the high nibble is 0, the same as for discharging.
  for (const Case& c :
       {Case{"65", 0x06}, Case{"70,charging", 0x17}, Case{"100,full", 0x2A},
        Case{"0,not-charging", 0xA0}, Case{"5,error", 0xF0}, Case{"99,discharging", 0x09}}) {
    const auto battery = vds::parse_battery(c.text);
    ASSERT_TRUE(battery.has_value()) << c.text;
    EXPECT_EQ(vds::battery_byte(*battery), c.byte) << c.text;
  }
  // Past either end of 0 to 100, an unknown charge word, a comma with nothing after it, and no
  // number: each is refused, not clamped or replaced by a default.
  for (const char* bad : {"", "101", "-1", "70,charged", "70,", "seventy"}) {
    EXPECT_FALSE(vds::parse_battery(bad).has_value()) << bad;
  }
}

TEST(PadInput, EffectClassesTellOffFromOn) {
  struct Case {
    std::uint8_t right, left, byte;
  };
  // The right trigger's class is the low nibble and the left one's the high nibble. Modes 0x06 and
  // 0x25 give classes 3 and 2, so 0x23. Modes 0x05, 0x00 and 0x07 give class 0.
  for (const Case& c : {Case{0x02, 0x01, 0x12}, Case{0x05, 0x05, 0x00}, Case{0x00, 0x00, 0x00},
                        Case{0x06, 0x25, 0x23}, Case{0x22, 0x21, 0x12}, Case{0x26, 0x07, 0x03}}) {
    vds::PadState state;
    state.right.mode = c.right;
    state.left.mode = c.left;
    EXPECT_EQ(vds::class_byte(state), c.byte) << int{c.right} << " " << int{c.left};
  }
}

TEST(OtherProgram, TextBecomesReportsThePadTakes) {
  std::string error;
  // The comment and the empty line are skipped. Lines without "every" are played once, in order,
  // while the "every" line is kept apart with its period.
  const auto play = vds::parse_other_play(
      "# Steam, then a remapper\nlightbar 0 0 255\n\nrumble 10 200 ts=7\nevery 250 triggers-off\n",
      error);
  ASSERT_TRUE(play.has_value()) << error;
  ASSERT_EQ(play->once.size(), 2U);
  EXPECT_EQ(play->once[1], (vds::OtherReport{vds::OtherReport::Kind::Rumble, {10, 200, 0}, 7}));
  ASSERT_TRUE(play->repeated.has_value());
  EXPECT_EQ(play->repeated->kind, vds::OtherReport::Kind::TriggersOff);
  EXPECT_EQ(play->period_ms, 250U);

  for (const Link link : {Link::Usb, Link::Bluetooth}) {
    vds::OutputDecoder decoder(link);
    vds::PadState state;
    // An effect is already on, so the test can see that the colour and the rumble leave it alone
    // and that triggers-off really ends it.
    state.right.mode = 0x02;
    int sequence = 14;  // wraps past 15
    // Applies one report and moves the sequence on, as a sender on Bluetooth must: the three calls
    // use 14, 15 and 0. A skipped or repeated number would make the decoder refuse the report.
    const auto take = [&](const vds::OtherReport& report) {
      const vds::Verdict verdict =
          decoder.apply(vds::other_report_bytes(link, report, sequence), state);
      sequence = (sequence + 1) % 16;
      EXPECT_TRUE(verdict.accepted) << verdict.reason;
      return verdict;
    };
    take(play->once[0]);
    EXPECT_EQ(state.rgb, (std::array<std::uint8_t, 3>{0, 0, 255}));
    EXPECT_EQ(state.right.mode, 0x02);
    const vds::PadState before = state;
    EXPECT_EQ(take(play->once[1]).host_timestamp, 7U);
    EXPECT_EQ(state, before) << "rumble changed the triggers or the light bar";
    take(*play->repeated);
    EXPECT_EQ(state.right.mode, 0x05);
    EXPECT_EQ(state.left.mode, 0x05);
  }

  // Too few values, a value past a byte, a period that is too short, a second repeated line, an
  // unknown word, and a timestamp that is not a number. One bad line makes the whole text fail.
  for (const char* bad :
       {"lightbar 0 0", "lightbar 0 0 256", "every 5 triggers-off",
        "every 100 triggers-off\nevery 200 triggers-off", "dance", "triggers-off ts=x"}) {
    EXPECT_FALSE(vds::parse_other_play(bad, error).has_value()) << bad;
  }
}

TEST_F(VirtualPadLibrary, InputReportsEchoTheLastReportFromAnyProgram) {
  // There is nothing to play yet, but the library must learn the file's path when it starts; the
  // later calls then only change the text.
  other("");
  configure("usb");
  hid_device* dev = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(dev, nullptr);
  Block triggers = kTriggers;
  triggers.ts = 0x11223344;
  const Bytes report = usb(triggers);
  ASSERT_EQ(hid_write(dev, report.data(), report.size()), 48);
  auto got = drain_then_fresh(dev, Link::Usb);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().echo, 0x11223344U);
  EXPECT_EQ(got.back().classes, 0x12);  // right Pulse: weapon; left Rigid: feedback
  // 85 / 10 is level 8 and charging is 1 in the high nibble, hence 0x18.
  EXPECT_EQ(got.back().battery, 0x18);  // 85 %, charging on the cable

  // Steam sets its colour, leaving the timestamp 0; then a program that signs its reports.
  other("lightbar 0 0 255\n");
  got = drain_then_fresh(dev, Link::Usb);
  // The echo follows the latest report even when that one carries no timestamp, so the 0 replaces
  // 0x11223344. The relay's effects are still on, as the unchanged classes show.
  EXPECT_EQ(got.back().echo, 0U);
  EXPECT_EQ(got.back().classes, 0x12);
  other("triggers-off ts=99\n");
  got = drain_then_fresh(dev, Link::Usb);
  EXPECT_EQ(got.back().echo, 99U);
  EXPECT_EQ(got.back().classes, 0x00);
  hid_close(dev);

  const auto reports = events("report");
  ASSERT_EQ(reports.size(), 3U);
  EXPECT_FALSE(vds::from_other(reports[0]));
  // The trace writes the timestamp in decimal, so the expected text is made from the number and
  // not from its hex form.
  EXPECT_EQ(reports[0].get("ts"), std::to_string(0x11223344));
  EXPECT_TRUE(vds::from_other(reports[1]));
  EXPECT_EQ(reports[1].get("rgb"), "0,0,255");
  EXPECT_TRUE(vds::from_other(reports[2]));
  EXPECT_EQ(reports[2].get("ts"), "99");
}

TEST_F(VirtualPadLibrary, PadThatNeverEchoesNorTellsClasses) {
  // These three are set before `configure`, because the library would not notice them once it
  // runs.
  setenv("VDS_ECHO", "0", 1);
  setenv("VDS_CLASSES", "0", 1);
  setenv("VDS_BATTERY", "45,full", 1);
  configure("usb");
  hid_device* dev = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(dev, nullptr);
  Block triggers = kTriggers;
  triggers.ts = 0x11223344;
  const Bytes report = usb(triggers);
  ASSERT_EQ(hid_write(dev, report.data(), report.size()), 48);
  const auto got = drain_then_fresh(dev, Link::Usb);
  ASSERT_FALSE(got.empty());
  // The report written above did carry a timestamp and switched on two effects, so the zeros come
  // from the settings and not from a lack of input.
  EXPECT_EQ(got.back().echo, 0U);
  EXPECT_EQ(got.back().classes, 0x00);
  // 45 / 10 is level 4 and full is 2, hence 0x24.
  EXPECT_EQ(got.back().battery, 0x24);
  hid_close(dev);
  // The library must be down before the new value can be read. A value it does not understand then
  // makes the start fail instead of falling back to a default.
  hid_exit();
  setenv("VDS_ECHO", "yes", 1);
  EXPECT_EQ(hid_init(), -1);
}

TEST_F(VirtualPadLibrary, ClockRunsFromPowerOnAndOldReportsComeFirst) {
  setenv("VDS_CLOCK", "1000", 1);
  configure("usb");
  hid_device* dev = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(dev, nullptr);
  // The loop below ends when `hid_read` returns 0; in blocking mode it would wait for the next
  // report instead and go on as long as the pad sends.
  ASSERT_EQ(hid_set_nonblocking(dev, 1), 0);
  // More than 64 reports' worth (4 ms each): hidraw keeps the first 64 and drops the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::vector<vds::InputFields> got;
  std::array<unsigned char, 100> buffer{};
  // Oldest first, so the early entries date from the start of the sleep. 400 ms at 4 ms each is
  // about 100 reports, of which 64 fit the queue.
  for (int size; (size = hid_read(dev, buffer.data(), buffer.size())) > 0;) {
    got.push_back(read_fields(Link::Usb, buffer, size));
  }
  ASSERT_GE(got.size(), 64U);
  EXPECT_GE(got[0].clock, 1000U);
  for (std::size_t i = 1; i < 64; ++i) {
    // 4 ms apart, three clock units a microsecond.
    EXPECT_EQ(got[i].clock - got[i - 1].clock, 12'000U) << "report " << i;
  }
  // A further report can arrive while the loop is still reading. It then follows the dropped ones,
  // so its clock is more than one step ahead.
  if (got.size() > 64) {
    EXPECT_GT(got[64].clock - got[63].clock, 12'000U);
  }
  // Empty now: a non-blocking read returns 0, a blocking one waits for the next report.
  EXPECT_EQ(hid_read(dev, buffer.data(), buffer.size()), 0);
  // The explicit timeout applies although the device was set to non-blocking above.
  EXPECT_EQ(hid_read_timeout(dev, buffer.data(), buffer.size(), 1000), 64);
  hid_close(dev);
}

TEST_F(VirtualPadLibrary, BluetoothInputReportsCarryTheFieldsOnceInFullMode) {
  configure("bluetooth");
  hid_device* dev = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(dev, nullptr);
  std::array<unsigned char, 100> buffer{};
  // Before the first output report the pad sends the short simple form. The write that follows has
  // to switch it to full mode, or `drain_then_fresh` would fail on 10-byte reports.
  ASSERT_EQ(hid_read_timeout(dev, buffer.data(), buffer.size(), 1000), 10);
  const Bytes bar = bluetooth(kBar, 0x00, 0x10, kCrcBarSeq0);
  ASSERT_EQ(hid_write(dev, bar.data(), bar.size()), 78);
  const auto got = drain_then_fresh(dev, Link::Bluetooth);  // CRC checked by the reader
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().battery, 0x08);  // 85 %, on battery
  // VDS_CLOCK is not set here, so the clock starts from the library's own default and can only
  // have grown since.
  EXPECT_GE(got.back().clock, vds::kLongOnClock);
  hid_close(dev);
}

TEST_F(VirtualPadLibrary, AnotherProgramsStreamGoesOnUntilItsFileChanges) {
  other("every 20 triggers-off\n");
  configure("usb");
  hid_device* dev = hid_open(0x054C, 0x0CE6, nullptr);
  ASSERT_NE(dev, nullptr);
  std::array<unsigned char, 100> buffer{};
  // The pad plays the stream when it is called.
  ASSERT_TRUE(vds::wait_until([&] {
    // The short wait lets time pass for the 20 ms period, and the call itself gives the pad its
    // chance to play what has come due.
    hid_read_timeout(dev, buffer.data(), buffer.size(), 10);
    return events("report").size() >= 3;
  }));
  other("lightbar 1 2 3\n");
  // The pad notices the new text during this call and plays its colour, so the count taken next
  // already includes that report.
  hid_read_timeout(dev, buffer.data(), buffer.size(), 0);
  const std::size_t played = events("report").size();
  // Five periods of the old stream: had it gone on, the next call would have added reports.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  hid_read_timeout(dev, buffer.data(), buffer.size(), 0);
  EXPECT_EQ(events("report").size(), played) << "the stream went on after its file changed";
  const auto reports = events("report");
  EXPECT_EQ(reports.back().get("rgb"), "1,2,3");
  // Leaves out the last report, which is the colour and does not lie on the stream's 20 ms grid.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
    // Exactly 20,000 microseconds, however late the calls came: the trace gives the time a report
    // was due, not the time of the call that played it.
    EXPECT_EQ(reports[i].t_us - reports[i - 1].t_us, 20'000U) << "report " << i;
  }
  hid_close(dev);
}

}  // namespace
