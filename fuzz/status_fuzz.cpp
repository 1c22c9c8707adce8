// The relay's status decoding: split_lines and decode_status over any text, and read_number over
// any single value.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "console/log.hpp"
#include "console/parse_messages.hpp"
#include "status/status.hpp"
#include "text/text.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostream console(nullptr);
  static Log log("/dev/null", console);
  static const SteadyClock clock;
  static ParseMessages messages(log);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto lines = split_lines(text);
  std::size_t kept = 0;
  for (const std::string& line : lines) {
    expect(line.find_first_of("\r\n") == std::string::npos);
    kept += line.size();
  }
  // Only line ends are dropped, one or two bytes each, and every line but the last has one.
  expect(kept <= size && size - kept <= 2 * lines.size());
  expect(lines.empty() || size - kept >= lines.size() - 1);

  const DecodedStatus decoded = decode_status(text);
  messages.report(decoded.bad_lines, clock.now());
  const Status& status = decoded.status;
  expect(decoded.bad_lines.first.size() <= std::min(decoded.bad_lines.count, ParseFailures::kKept));
  expect(status.health >= 0.0 && status.health <= 1.0);
  expect(status.pulse_rate == 0.0 || (status.pulse_rate >= 0.2 && status.pulse_rate <= 2.0));
  expect(status.stiffness.has_value() == status.stiffness_problem.empty());

  const auto number = read_number(trim(text));
  expect(!number || std::isfinite(*number));
  return 0;
}
