#include "command_line.hpp"

#include <gtest/gtest.h>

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
};

TEST(CommandLine, AnswersHelpAndVersionAndRefusesTheRest) {
  const Case cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--help"}, 0, "usage: padrelay [--help | --version]", ""},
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
    EXPECT_EQ(answer_command_line(c.arguments, out, err), c.status);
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
