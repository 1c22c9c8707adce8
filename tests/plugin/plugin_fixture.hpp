#pragma once
// The plug-in's tests run against the in-process fake host, each in a fresh temp working folder
// (the plug-in's files are relative to the game's working folder) and with the plug-in's module
// state put back to its load-time values.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/fake_host.hpp"
#include "settings/settings_store.hpp"

namespace plugin_test {

// Player id and character handle of the fixture's game: distinct, so a swapped argument shows.
inline constexpr std::uint32_t kPlayer = 0x2A;
inline constexpr std::uint32_t kCharacter = 0x1001;

class PluginTest : public ::testing::Test {
 public:
  static sim::GameState& game() { return sim::host().model.state; }
  // The native calls since the last clearCalls, one text each: upper-case hex hash, then the
  // argument slots in hex in push order, an address shown as "&"
  // ("3A87E44BB9A01D54(1001,&,0,0,0)").
  static std::vector<std::string> trace();
  static void clearCalls() { sim::host().model.clear_calls(); }

  static void setSetting(const std::string& name, const std::string& value);

  static void writeFile(const std::filesystem::path& path, const std::string& bytes);
  static std::string readFile(const std::filesystem::path& path);
  // Messages of the plug-in log, stamps removed; empty when there is no log file.
  static std::vector<std::string> logMessages();

 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path folder_;

 private:
  std::filesystem::path previous_;
};

// A call text as trace() shows it.
std::string callText(const sim::NativeCall& call);

}  // namespace plugin_test
