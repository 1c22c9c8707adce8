/*
 * Gives each plug-in test a clean world, and turns recorded native calls and log text into strings
 * a test can compare. SetUp resets the fake host, moves the process into a fresh temp folder and
 * puts the module state back; TearDown leaves that folder, deletes it and resets the host again.
 * The working folder belongs to the whole process, so two of these tests cannot run at once in one
 * process.
 */
#include "plugin_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/frame_loop.hpp"
#include "host/player_character.hpp"
#include "platform/clocks.hpp"
#include "relay/relay_start.hpp"
#include "status/status_record.hpp"

namespace plugin_test {

void PluginTest::SetUp() {
  sim::host().reset();
  game().player_id = kPlayer;
  game().character.handle = kCharacter;

  previous_ = std::filesystem::current_path();
  // mkdtemp replaces the X's in place, so the path must sit in a mutable string; folder_ takes the
  // finished name from it afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "hapticfeed-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  std::filesystem::current_path(folder_);

  hapticfeed::statusRecord() = hapticfeed::StatusRecord{};
  hapticfeed::installSettings(hapticfeed::defaultSettings());
  hapticfeed::setLocalClock(nullptr);
  hapticfeed::setSteadyClock(nullptr);
  hapticfeed::forgetPassHistory();
  hapticfeed::forgetRelayStart();
  // Must follow the ids set above, since the character comes from the host. clearCalls then drops
  // whatever calls the setup made, so a trace starts with the test's own.
  hapticfeed::refreshPlayerCharacter();
  clearCalls();
}

void PluginTest::TearDown() {
  // Leaves the temp folder before deleting it. The error_code overload keeps a failed delete from
  // throwing out of TearDown.
  std::filesystem::current_path(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  hapticfeed::setLocalClock(nullptr);
  hapticfeed::setSteadyClock(nullptr);
  sim::host().reset();
}

std::string callText(const sim::NativeCall& call) {
  char hash[24];
  std::snprintf(hash, sizeof hash, "%016llX", static_cast<unsigned long long>(call.hash));
  std::string text = hash;
  text += '(';
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) text += ',';
    // Handles, ids and hashes here are 32-bit; only an address fills the upper half of a slot.
    if (call.args[i] > 0xFFFFFFFFU) {
      // Addresses change from run to run, so a fixed mark keeps the expected texts stable.
      text += '&';
    } else {
      char arg[24];
      std::snprintf(arg, sizeof arg, "%llX", static_cast<unsigned long long>(call.args[i]));
      text += arg;
    }
  }
  text += ')';
  return text;
}

std::vector<std::string> PluginTest::trace() {
  std::vector<std::string> texts;
  for (const sim::NativeCall& call : sim::host().model.calls()) texts.push_back(callText(call));
  return texts;
}

void PluginTest::setSetting(const std::string& name, const std::string& value) {
  (*hapticfeed::settingsStore())[name] = value;
}

void PluginTest::writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string PluginTest::readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> PluginTest::logMessages() {
  std::vector<std::string> messages;
  std::istringstream lines(readFile("Tallowmere/Log.log"));
  for (std::string line; std::getline(lines, line);) {
    // "[5/1/2024 9:3:7] lost" gives "lost". A later line of a multi-line message has no stamp and
    // becomes an entry of its own, unchanged.
    const std::size_t end = line.find("] ");
    messages.push_back(!line.empty() && line.front() == '[' && end != std::string::npos
                           ? line.substr(end + 2)
                           : line);
  }
  return messages;
}

}  // namespace plugin_test
