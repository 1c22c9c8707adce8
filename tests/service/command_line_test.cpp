/*
 * Drives answer_command_line with whole argument lists and checks the status, the text on both
 * streams and the options filled in. The rows fix three outcomes: no status for an empty list or
 * one game option with a good value, 0 for help or version alone, and kUsageError with a message
 * on standard error for the rest. Options stay unset unless the whole list is accepted.
 */
#include "loop/command_line.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Case {
  std::vector<std::string_view> arguments;
  std::optional<int> status;
  std::string out;  // a part of what is printed on standard output, or "" for nothing at all
  std::string err;  // likewise on standard error
  // Empty in refused rows too: in --game-pid 7 --game-file a the 7 is valid, yet the options must
  // come back without it.
  std::optional<std::uint32_t> game_pid{};
  std::optional<std::string> game_file{};
};

TEST(CommandLine, AnswersHelpAndVersionTakesTheGamesProcessAndRefusesTheRest) {
  // The process id must fit 32 bits and not be 0: 4294967295 is the largest accepted, and
  // 4294967296, one more, is refused just as 12x is.
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--help"},
       0,
       "usage: padrelay [--help | --version | --game-pid PID | --game-file FILE]",
       ""},
      {{"--game-file", "padrelay.game"}, std::nullopt, "", "", std::nullopt, "padrelay.game"},
      {{"--game-file", "/games/a b/DualSense/padrelay.game"},
       std::nullopt,
       "",
       "",
       std::nullopt,
       "/games/a b/DualSense/padrelay.game"},
      {{"--game-file"}, kUsageError, "", "--game-file needs a file\nusage: padrelay"},
      {{"--game-file", ""}, kUsageError, "", "--game-file needs a file\nusage: padrelay"},
      {{"--game-file", "a", "--game-pid", "7"}, kUsageError, "", "unknown argument \"--game-pid\""},
      {{"--game-pid", "7", "--game-file", "a"},
       kUsageError,
       "",
       "unknown argument \"--game-file\""},
      {{"--game-pid", "4242"}, std::nullopt, "", "", 4242},
      {{"--game-pid", "4294967295"}, std::nullopt, "", "", 4294967295U},
      {{"--game-pid"}, kUsageError, "", "--game-pid needs the game's process id\nusage: padrelay"},
      {{"--game-pid", "0"}, kUsageError, "", "not \"0\""},
      {{"--game-pid", "-5"}, kUsageError, "", "not \"-5\""},
      {{"--game-pid", "12x"}, kUsageError, "", "not \"12x\""},
      {{"--game-pid", "4294967296"}, kUsageError, "", "not \"4294967296\""},
      {{"--game-pid", "7", "--help"}, kUsageError, "", "unknown argument \"--help\""},
      {{"--help", "--game-pid", "7"}, kUsageError, "", "unknown argument \"--game-pid\""},
      {{"--version"}, 0, "padrelay " PADRELAY_VERSION "\n", ""},
      {{"--verbose"}, kUsageError, "", "padrelay: unknown argument \"--verbose\"\nusage: padrelay"},
      {{"Settings.ini"}, kUsageError, "", "unknown argument \"Settings.ini\""},
      {{"--help", "--version"}, kUsageError, "", "usage: padrelay"},
      {{"--version", "-x"}, kUsageError, "", "unknown argument \"-x\""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto argument : c.arguments) shown += std::string(argument) + ' ';
    SCOPED_TRACE("arguments: " + shown);
    std::ostringstream out, err;
    // Fresh for each row, so that a value set by an earlier row cannot show up in a later one.
    RunOptions options;
    EXPECT_EQ(answer_command_line(c.arguments, out, err, options), c.status);
    EXPECT_EQ(options.game_pid, c.game_pid);
    EXPECT_EQ(options.game_file,
              c.game_file ? std::optional<std::filesystem::path>(*c.game_file) : std::nullopt);
    // An empty string is found in any text, so a search for it would pass whatever was printed;
    // silence needs the exact comparison.
    if (c.out.empty())
      EXPECT_EQ(out.str(), "");
    else
      EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
    if (c.err.empty())
      EXPECT_EQ(err.str(), "");
    else
      EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
}

}  // namespace
