// The relay's status parsing: split_lines, parse_input and the light bar's health and pulse
// readings over any text, and read_number over any single value.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

#include "log.hpp"
#include "status.hpp"
#include "text.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::ostream console(nullptr);
  static Log log("/dev/null", console);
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

  const StatusMap params = parse_input(messages, lines);
  const double health = read_health(params);
  expect(health >= 0.0 && health <= 1.0);
  const double rate = read_pulse_rate(params);
  expect(rate == 0.0 || (rate >= 0.2 && rate <= 2.0));

  const auto number = read_number(trim(text));
  expect(!number || std::isfinite(*number));
  return 0;
}
