// The relay's reading of Settings.ini, whole file through read_settings_file: it must take any
// bytes, keep names and values trimmed, and always give a status path.

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string_view>

#include "console/log.hpp"
#include "contract/bridge_contract.hpp"
#include "scratch_file.hpp"
#include "settings/settings.hpp"
#include "text/text.hpp"

namespace {

void expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile file("padrelay-fuzz-settings");
  // The log's lines are formatted as always, then dropped.
  static std::ostream console(nullptr);
  static Log log("/dev/null", console);
  file.write(data, size);

  const SettingsReading reading = read_settings_file(file.path());
  for (const std::string& line : reading.log) log.log(line);
  for (const auto& [name, value] : reading.settings.values) {
    expect(trim(name) == name);
    const std::string_view bare = name == contract::setting::kInputFilePath && value.ends_with('/')
                                      ? std::string_view(value).substr(0, value.size() - 1)
                                      : std::string_view(value);
    expect(trim(bare) == bare);
  }
  expect(reading.settings.input_file_path.ends_with("inputs.dat"));
  return 0;
}
