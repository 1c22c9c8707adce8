// The virtual pad's decoder over a run of output reports on one connection. The first byte picks
// the link and whether Bluetooth reports of the right length get a correct CRC, so the fuzzer gets
// past the checksum to the fields behind it. A refused report must leave the pad as it was and say
// why; an accepted one must never leave a trigger in a calibration mode.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pad_report.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

bool is_calibration_mode(std::uint8_t mode) {
  return mode >= 0xFC && mode <= 0xFE;
}

void seal(std::vector<std::uint8_t>& report) {
  const std::uint32_t crc = vds::crc32_seeded(0xA2, std::span(report).first(74));
  for (std::size_t i = 0; i < 4; ++i) report[74 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint8_t setup = input.ConsumeIntegral<std::uint8_t>();
  const vds::Link link = (setup & 1U) != 0 ? vds::Link::Bluetooth : vds::Link::Usb;
  const bool sealed = (setup & 2U) != 0;

  vds::OutputDecoder decoder(link);
  vds::PadState state;
  while (input.remaining_bytes() > 0) {
    const std::size_t length = input.ConsumeBool()
                                   ? input.PickValueInArray<std::size_t>({48, 63, 78})
                                   : input.ConsumeIntegralInRange<std::size_t>(0, 100);
    std::vector<std::uint8_t> report = input.ConsumeBytes<std::uint8_t>(length);
    if (sealed && report.size() == vds::kBluetoothOutputSize) seal(report);

    const vds::PadState before = state;
    const vds::Verdict verdict = decoder.apply(report, state);
    expect(verdict.accepted == verdict.reason.empty());
    if (!verdict.accepted) expect(state == before);
    expect(!is_calibration_mode(state.right.mode) && !is_calibration_mode(state.left.mode));
  }
  return 0;
}
