/*
 * Decides whether the arguments ask for a run or for an answer and an exit. Help and version text
 * goes to `out` with status 0; each refusal goes through one helper that puts the reason and the
 * usage on `err` and yields kUsageError. A game option is written to `options` only once its value
 * has been accepted, so a refused command line leaves them as they were.
 */
#include "loop/command_line.hpp"

#include <charconv>
#include <string>

namespace {

constexpr std::string_view kUsage =
    "usage: padrelay [--help | --version | --game-pid PID | --game-file FILE]\n"
    "\n"
    "Sets a DualSense's adaptive triggers and light bar from the game's status file, inputs.dat.\n"
    "Run it in the game's DualSense folder, or where a Settings.ini names that folder as\n"
    "InputFilePath. It waits for the controller and for the status file; Ctrl+C stops it.\n"
    "It logs to padrelay.log in the folder it runs in.\n"
    "\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "  --game-pid PID  end, cleanly, when the process PID (the game) ends; a relay that\n"
    "                  finds another one running leaves quietly. The game's plug-in starts\n"
    "                  padrelay so (StartRelay in Settings.ini).\n"
    "  --game-file FILE  as --game-pid, for the game whose process holds FILE open (a\n"
    "                  relative FILE is in the folder padrelay runs in). A game under Wine\n"
    "                  or Proton starts the native padrelay so. When no such process is\n"
    "                  found, padrelay ends once the game has not written its status file\n"
    "                  for 10 seconds.\n";

constexpr std::string_view kGamePid = "--game-pid";
constexpr std::string_view kGameFile = "--game-file";

// Accepts plain decimal digits only: from_chars skips no spaces and takes no sign for an unsigned
// type. "12x" parses as 12 but stops before the end, 4294967296 overflows, and 0 is turned down
// explicitly; all three give nullopt.
std::optional<std::uint32_t> process_id(std::string_view text) {
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc{} || end != text.data() + text.size() || pid == 0) return std::nullopt;
  return pid;
}

int refuse(std::ostream& err, const std::string& why) {
  err << "padrelay: " << why << '\n' << kUsage;
  return kUsageError;
}

}  // namespace

std::optional<int> answer_command_line(std::span<const std::string_view> arguments,
                                       std::ostream& out, std::ostream& err, RunOptions& options) {
  if (arguments.empty()) return std::nullopt;
  if (arguments.size() == 1 && arguments[0] == "--help") {
    out << kUsage;
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "padrelay " << PADRELAY_VERSION << '\n';
    return 0;
  }
  if (arguments[0] == kGamePid || arguments[0] == kGameFile) {
    const bool by_pid = arguments[0] == kGamePid;
    const std::string needs =
        std::string(arguments[0]) + (by_pid ? " needs the game's process id" : " needs a file");
    if (arguments.size() < 2) return refuse(err, needs);
    // The value is not looked at yet: "--game-pid x --help" is refused for "--help", not for "x".
    if (arguments.size() > 2) {
      return refuse(err, "unknown argument \"" + std::string(arguments[2]) + "\"");
    }
    if (!by_pid) {
      if (arguments[1].empty()) return refuse(err, needs);
      options.game_file = std::filesystem::path(arguments[1]);
      return std::nullopt;
    }
    const auto pid = process_id(arguments[1]);
    if (!pid) return refuse(err, needs + ", not \"" + std::string(arguments[1]) + "\"");
    options.game_pid = pid;
    return std::nullopt;
  }
  // Reached with an unknown first argument, or with --help or --version followed by more. The
  // first argument that is neither is named: "--help foo" reports "foo".
  for (const std::string_view argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      return refuse(err, "unknown argument \"" + std::string(argument) + "\"");
    }
  }
  // Only repeats or mixes of --help and --version get here, such as "--help --version"; none is
  // unknown, so the usage stands without a reason.
  err << kUsage;
  return kUsageError;
}
