/*
 * Checks byte by byte the output reports built from a PadState, and what is read back from feature
 * and input reports. The output tests pass a state and a set of PadParts to common_block, wrap the
 * block with usb_report or bluetooth_report, and mostly compare the whole result with a
 * zero-filled vector in which only the listed offsets are set, so a stray byte fails as well as a
 * missing one. The reading tests go the other way: they take well-formed reports, spoil some of
 * them and expect those to be refused. The PadParts test builds no report; it compares two states
 * and expects the parts to send.
 */
#include "driver/dualsense_reports.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "feature_reports.hpp"
#include "input_reports.hpp"

namespace {

using dualsense::CommonBlock;

// Expected reports are written out by byte offset (USB numbering, report id = byte 0),
// independently of the driver's structs.
using Fields = std::map<std::size_t, std::uint8_t>;

// Offsets run from 1 to 47, as the report has 48 bytes and byte 0 is the id; the write is
// unchecked, so a larger offset would land outside the vector. A byte missing from `fields` is
// expected to be 0.
std::vector<std::uint8_t> expected_usb(const Fields& fields) {
  std::vector<std::uint8_t> report(48, 0);
  report[0] = 0x02;
  for (auto [offset, value] : fields) report[offset] = value;
  return report;
}

// Bluetooth puts the block two bytes further on; the CRC comes from the case table.
std::vector<std::uint8_t> expected_bluetooth(const Fields& fields, std::uint8_t sequence_byte,
                                             std::array<std::uint8_t, 4> crc) {
  std::vector<std::uint8_t> report(78, 0);
  report[0] = 0x31;
  report[1] = sequence_byte;
  report[2] = 0x10;
  // The cases keep their USB offsets: the right trigger's mode, USB byte 11, lands in byte 13
  // here, and the last block byte, 47, in byte 49. Bytes 50 to 73 stay 0.
  for (auto [offset, value] : fields) report[offset + 2] = value;
  for (std::size_t i = 0; i < 4; ++i) report[74 + i] = crc[i];
  return report;
}

// The zeros here matter to the expected fields: the left trigger's first force is not set and blue
// is 0, so USB bytes 23 and 47 have no entry in the tables, while the left force in slot 1 shows
// up at byte 24. A change to these values needs new expected fields, and new CRCs for the cases
// that carry them.
PadState sample_state() {
  PadState state;
  state.right.effect = TriggerEffect::Pulse;
  state.right.forces[0] = 10;
  state.right.forces[1] = 200;
  state.right.forces[2] = 90;
  state.left.effect = TriggerEffect::Rigid;
  state.left.forces[1] = 120;
  state.light_bar = {200, 55, 0, true};
  return state;
}

// One report told twice: `block` is what the driver made, `fields` what must be in it. The
// sequence and the CRC matter to the Bluetooth test alone.
struct ReportCase {
  std::string name;
  CommonBlock block;
  Fields fields;
  // The plain number, before it is shifted into the high nibble of byte 1. The CRC covers that
  // byte, so a new sequence needs a new CRC too.
  std::uint8_t sequence;
  // zlib.crc32(b"\xA2" + report[0:74]) little-endian, computed once with Python for these reports.
  std::array<std::uint8_t, 4> bluetooth_crc;
};

// Flags of several parts add up in one byte: 0x04 for the right trigger and 0x08 for the left give
// the 0x0C at byte 1. The setup case passes a state full of forces and colour and expects none of
// them, as only the setup was asked for. The release case starts from a default state, whose
// triggers are written out as mode 0x05, off.
std::vector<ReportCase> report_cases() {
  return {
      {"setup",
       dualsense::common_block(sample_state(), {PadPart::LightBarSetup}),
       {{39, 0x02}, {42, 0x02}},
       0,
       {0x43, 0xE6, 0x31, 0x36}},
      {"every part of a state",
       dualsense::common_block(sample_state(),
                               PadParts::triggers() | PadParts{PadPart::LightBarColour}),
       {{1, 0x0C},
        {2, 0x04},
        {11, 0x02},
        {12, 10},
        {13, 200},
        {14, 90},
        {22, 0x01},
        {24, 120},
        {45, 200},
        {46, 55}},
       5,
       {0x0E, 0x20, 0x97, 0x2F}},
      {"release",
       dualsense::common_block(PadState{}, PadParts::triggers() | PadParts{PadPart::Release}),
       {{1, 0x0C}, {2, 0x08}, {11, 0x05}, {22, 0x05}},
       15,
       {0xA9, 0x3C, 0xE4, 0x6C}},
  };
}

TEST(DualSenseReports, UsbReportsMatchTheLayout) {
  for (const ReportCase& c : report_cases()) {
    const auto report = dualsense::usb_report(c.block);
    // Compared as vectors, the two must agree in length as well as in content.
    EXPECT_EQ(std::vector<std::uint8_t>(report.begin(), report.end()), expected_usb(c.fields))
        << c.name;
  }
}

TEST(DualSenseReports, BluetoothReportsMatchTheLayoutAndCrc) {
  for (const ReportCase& c : report_cases()) {
    const auto report = dualsense::bluetooth_report(c.block, c.sequence);
    // Sequence 5 gives 0x50 and 15 gives 0xF0, the largest that fits the byte.
    const auto sequence_byte = static_cast<std::uint8_t>(c.sequence << 4);
    EXPECT_EQ(std::vector<std::uint8_t>(report.begin(), report.end()),
              expected_bluetooth(c.fields, sequence_byte, c.bluetooth_crc))
        << c.name;
  }
}

TEST(DualSenseReports, Crc32MatchesZlib) {
  const std::string check = "123456789";
  const std::vector<std::uint8_t> check_bytes(check.begin(), check.end());
  EXPECT_EQ(dualsense::crc32(check_bytes), 0xCBF43926U);
  // No bytes at all give 0, and nothing may be read from the empty span.
  EXPECT_EQ(dualsense::crc32({}), 0U);

  // The reference vector: seed 0xA2, then 0x31, 0x00, 0x10 and 71 zero bytes; crc bytes b5 01
  // 15 23.
  std::vector<std::uint8_t> report(74, 0);
  report[0] = 0x31;
  report[2] = 0x10;
  const std::uint8_t seed = 0xA2;
  // The CRC of the seed byte is handed on as the start for the report, which gives the CRC of 0xA2
  // followed by the 74 bytes without joining them in one buffer.
  EXPECT_EQ(dualsense::crc32(report, dualsense::crc32({&seed, 1})), 0x231501B5U);
}

// Over Bluetooth a feature report ends in its CRC; any other ending, or a changed body, is no CRC.
TEST(DualSenseReports, BluetoothCrcAtTheEndOfFeatureReports) {
  using namespace feature_reports;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> report;
    bool crc;
  };
  // Byte 30 goes from 0xD2 (30 * 7) to 0xD3 while the tail keeps the CRC of the old body, so the
  // two no longer agree.
  std::vector<std::uint8_t> changed_body = bluetooth_firmware();
  changed_body[30] ^= 0x01;
  std::vector<std::uint8_t> other_id = bluetooth_calibration();
  // The id is part of what the CRC covers, so a report with a good body and tail fails under
  // another id.
  other_id[0] = 0x09;
  // The last two are too short to hold a body before a four-byte tail; they must come back false
  // without a read before the start of the buffer.
  const std::vector<Case> cases = {
      {"calibration over Bluetooth", bluetooth_calibration(), true},
      {"firmware over Bluetooth", bluetooth_firmware(), true},
      {"calibration over USB", usb_calibration(), false},
      {"firmware over USB", usb_firmware(), false},
      {"a body bit changed", changed_body, false},
      {"another report id", other_id, false},
      {"zeros", std::vector<std::uint8_t>(41, 0), false},
      {"only a tail", {0x05, 0x00, 0x00, 0x00}, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dualsense::ends_in_bluetooth_crc(c.report), c.crc) << c.name;
  }
}

TEST(DualSenseReports, SequenceNumberWrapsInTheHighNibble) {
  const CommonBlock block = dualsense::common_block({}, {PadPart::LightBarSetup});
  // Forty steps pass the wrap twice: 15 gives 0xF0, 16 gives 0x00 again, 17 gives 0x10, and 32 is
  // back at 0x00. The low nibble must stay 0 throughout.
  for (int sequence = 0; sequence < 40; ++sequence) {
    const auto report = dualsense::bluetooth_report(block, static_cast<std::uint8_t>(sequence));
    EXPECT_EQ(report[1], (sequence % 16) << 4) << sequence;
  }
}

TEST(DualSenseReports, EffectKindsMapToModeBytesAndSlotsToParameters) {
  const std::vector<std::pair<TriggerEffect, std::uint8_t>> modes = {
      {TriggerEffect::Off, 0x05},     {TriggerEffect::Rigid, 0x01},  {TriggerEffect::Pulse, 0x02},
      {TriggerEffect::RigidAB, 0x25}, {TriggerEffect::PulseA, 0x22}, {TriggerEffect::PulseB, 0x06},
  };
  for (auto [kind, mode] : modes) {
    PadState state;
    state.right.effect = kind;
    state.left.effect = kind;
    // The two triggers get different ranges, so swapped sides or shifted slots show up. The right
    // forces fill bytes 12 to 21, right up to the left mode at 22, and the left ones bytes 23 to
    // 32.
    for (std::size_t i = 0; i < 10; ++i) {
      state.right.forces[i] = static_cast<std::uint8_t>(0xA0 + i);
      state.left.forces[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    const auto report = dualsense::usb_report(dualsense::common_block(state, PadParts::triggers()));
    EXPECT_EQ(report[11], mode);
    EXPECT_EQ(report[22], mode);
    for (std::size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(report[12 + i], 0xA0 + i) << "right p" << i + 1;
      EXPECT_EQ(report[23 + i], 0x10 + i) << "left p" << i + 1;
    }
  }
  // A value without a mode byte must throw rather than put some byte into a report.
  EXPECT_THROW(dualsense::effect_mode(static_cast<TriggerEffect>(6)), std::out_of_range);
}

// A block carries the parts it is asked for and nothing else: their flags and their fields, every
// other byte 0 whatever the state holds (a flag left clear, the pad keeps its own), and never 0x40
// in valid_flag1 (which would apply the attenuation byte and weaken the triggers).
TEST(DualSenseReports, ABlockCarriesOnlyWhatItIsAskedFor) {
  const Fields right = {{1, 0x04}, {11, 0x02}, {12, 10}, {13, 200}, {14, 90}};
  const Fields left = {{1, 0x08}, {22, 0x01}, {24, 120}};
  const Fields colour = {{2, 0x04}, {45, 200}, {46, 55}};
  const Fields setup = {{39, 0x02}, {42, 0x02}};
  const Fields release = {{2, 0x08}};
  // Joins by OR because parts share flag bytes: right {1, 0x04} and left {1, 0x08} must become {1,
  // 0x0C}, where plain assignment would keep only the last. An offset not seen before starts at 0
  // in the map.
  const auto merged = [](std::initializer_list<Fields> parts) {
    Fields all;
    for (const Fields& part : parts) {
      for (auto [offset, value] : part) all[offset] |= value;
    }
    return all;
  };
  // Asking for the colour of this state must give neither the colour flag nor colour bytes, so the
  // pad is not told to go black.
  PadState without_colour = sample_state();
  without_colour.light_bar = {};
  struct Case {
    std::string name;
    PadState state;
    PadParts parts;
    Fields fields;
  };
  const std::vector<Case> cases = {
      {"nothing", sample_state(), {}, {}},
      {"right trigger", sample_state(), {PadPart::RightTrigger}, right},
      {"left trigger", sample_state(), {PadPart::LeftTrigger}, left},
      {"colour", sample_state(), {PadPart::LightBarColour}, colour},
      {"colour before the relay set one", without_colour, {PadPart::LightBarColour}, {}},
      {"setup", sample_state(), {PadPart::LightBarSetup}, setup},
      {"both triggers", sample_state(), PadParts::triggers(), merged({right, left})},
      {"left trigger and colour",
       sample_state(),
       {PadPart::LeftTrigger, PadPart::LightBarColour},
       merged({left, colour})},
      {"release", PadState{}, {PadPart::Release}, release},
      {"everything",
       sample_state(),
       {PadPart::RightTrigger, PadPart::LeftTrigger, PadPart::LightBarColour,
        PadPart::LightBarSetup},
       merged({right, left, colour, setup})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = dualsense::usb_report(dualsense::common_block(c.state, c.parts));
    EXPECT_EQ(std::vector<std::uint8_t>(report.begin(), report.end()), expected_usb(c.fields));
    // Byte 2 is valid_flag1. The bit is checked apart from the table, so it stays forbidden even
    // if a case's expected fields are edited to contain it.
    EXPECT_EQ(report[2] & 0x40, 0);
  }
}

// What the pad needs to go from what padrelay sent to what it wants: each trigger that differs and
// a colour that differs, once the relay has one; everything it has when nothing was sent.
TEST(PadParts, ChangedAreWhatDiffers) {
  const PadState base = sample_state();
  PadState right = base;
  // The last of the ten slots, so a comparison that stops early would miss it.
  right.right.forces[9] = 1;
  PadState left = base;
  left.left.effect = TriggerEffect::PulseB;
  PadState colour = base;
  colour.light_bar.color.blue = 1;
  PadState both = right;
  both.left = left.left;
  PadState no_colour = base;
  no_colour.light_bar = {};
  // The colour itself is unchanged; only the mark that it is the relay's goes. That counts as
  // nothing to send, whereas the opposite step, from no_colour to base, sends the colour.
  PadState colour_let_go = base;
  colour_let_go.light_bar.taken_over = false;
  struct Case {
    std::string name;
    std::optional<PadState> sent;
    PadState wanted;
    PadParts parts;
  };
  // No case expects LightBarSetup or Release: a difference between states does not ask for them,
  // not even when nothing was sent yet.
  const std::vector<Case> cases = {
      {"the same", base, base, {}},
      {"one force of the right trigger", base, right, {PadPart::RightTrigger}},
      {"the left trigger's effect", base, left, {PadPart::LeftTrigger}},
      {"a colour step", base, colour, {PadPart::LightBarColour}},
      {"both triggers", base, both, PadParts::triggers()},
      {"the first colour", no_colour, base, {PadPart::LightBarColour}},
      {"no colour of the relay's to send", base, colour_let_go, {}},
      {"nothing sent yet", std::nullopt, base,
       PadParts::triggers() | PadParts{PadPart::LightBarColour}},
      {"nothing sent yet, no colour", std::nullopt, no_colour, PadParts::triggers()},
  };
  for (const Case& c : cases) {
    // An empty `sent` becomes a null pointer, which is how changed_parts is told that nothing was
    // sent.
    EXPECT_EQ(changed_parts(c.sent ? &*c.sent : nullptr, c.wanted), c.parts) << c.name;
  }
}

// The stamp goes in the block's bytes 32..35, little-endian: USB bytes 33..36, Bluetooth 35..38,
// and touches nothing else.
TEST(DualSenseReports, HostTimestampPlacement) {
  CommonBlock block = dualsense::common_block(sample_state(), {PadPart::LightBarColour});
  const auto before = dualsense::usb_report(block);
  dualsense::put_host_timestamp(block, 0x12345678U);
  auto usb = dualsense::usb_report(block);
  EXPECT_EQ((std::vector<std::uint8_t>(usb.begin() + 33, usb.begin() + 37)),
            (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
  // The block has zeros in these bytes before it is stamped, so clearing them must bring back the
  // earlier report exactly; any other byte the stamp touched would show.
  for (std::size_t i = 33; i < 37; ++i) usb[i] = 0;
  EXPECT_EQ(usb, before);
  const auto bluetooth = dualsense::bluetooth_report(block, 0);
  EXPECT_EQ((std::vector<std::uint8_t>(bluetooth.begin() + 35, bluetooth.begin() + 39)),
            (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

// The battery byte: the level in the low nibble (level * 10 + 5 %, at most 100), the charge state
// in the high; both links read the same fields one byte apart, and every field at its offset.
TEST(DualSenseReports, InputReportsTellBatteryEchoClassesAndClock) {
  struct Case {
    std::uint8_t battery;
    int percent;
    PadCharge charge;
  };
  // For 0x13 the low nibble 3 gives 3 * 10 + 5 = 35 % and the high nibble 1 means charging. Level
  // 10 would give 105 and is held at 100. High nibbles 0, 1 and 2 have their own meaning; the
  // others tried here (3, A, B and F) all read as not charging.
  const std::vector<Case> cases = {
      {0x00, 5, PadCharge::Discharging},   {0x05, 55, PadCharge::Discharging},
      {0x09, 95, PadCharge::Discharging},  {0x0A, 100, PadCharge::Discharging},
      {0x0F, 100, PadCharge::Discharging}, {0x13, 35, PadCharge::Charging},
      {0x28, 85, PadCharge::Full},         {0x2A, 100, PadCharge::Full},
      {0xA4, 45, PadCharge::NotCharging},  {0xB0, 5, PadCharge::NotCharging},
      {0xF2, 25, PadCharge::NotCharging},  {0x37, 75, PadCharge::NotCharging},
  };
  for (const bool bluetooth : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((bluetooth ? "Bluetooth, battery " : "USB, battery ") +
                   std::to_string(c.battery));
      // The four bytes of the clock differ from one another, and so do those of the echo, so a
      // wrong byte order or offset cannot pass. In 0x21 the right trigger's class is the low
      // nibble, 1, and the left one's the high, 2.
      const InputFields fields{0x01020304U, 0xA1B2C3D4U, 0x21, c.battery};
      const auto parsed = dualsense::parse_input_report(input_report(bluetooth, fields));
      // Stops the test here, as the checks below look inside the result.
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(parsed->battery, (PadBattery{c.percent, c.charge}));
      EXPECT_EQ(parsed->pad_clock, 0x01020304U);
      EXPECT_EQ(parsed->echo, 0xA1B2C3D4U);
      EXPECT_EQ(parsed->trigger_effect_classes, 0x21);
    }
  }
}

// Reports without these fields, or a Bluetooth report whose CRC is wrong (a byte changed on the
// way, or the CRC itself), tell nothing.
TEST(DualSenseReports, InputReportsWithoutTheFieldsOrAWrongCrcAreDropped) {
  const InputFields fields{1000, 77, 0x11, 0x15};
  auto data_changed = input_report(true, fields);
  data_changed[54] ^= 0x01;
  auto crc_changed = input_report(true, fields);
  crc_changed[77] ^= 0x80;
  auto usb_short = input_report(false, fields);
  usb_short.pop_back();
  auto bluetooth_as_usb = input_report(true, fields);
  bluetooth_as_usb[0] = 0x01;
  // Shares its id with the full USB report, so only the length tells them apart.
  const std::vector<std::uint8_t> simple_mode = {0x01, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0, 0, 0};
  auto other_id = input_report(false, fields);
  other_id[0] = 0x02;
  for (const auto& report :
       {data_changed, crc_changed, usb_short, bluetooth_as_usb, simple_mode, other_id}) {
    EXPECT_FALSE(dualsense::parse_input_report(report).has_value()) << report.size();
  }
  // The unspoiled Bluetooth report is accepted, which shows that the changes made above, not the
  // fields chosen, get its variants dropped.
  EXPECT_TRUE(dualsense::parse_input_report(input_report(true, fields)).has_value());
}

}  // namespace
