/*
 * Answers a request for help or version, or a bad command line, by printing text and returning an
 * exit code. An empty optional means there were no arguments, so nothing was printed and no exit
 * code was chosen.
 */
#include "command_line.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: padrelay [--help | --version]\n"
    "\n"
    "Sets a DualSense's adaptive triggers and light bar from the game's status file, inputs.dat.\n"
    "Run it in the game's DualSense folder, or where a Settings.ini names that folder as\n"
    "InputFilePath. It waits for the controller and for the status file; Ctrl+C stops it.\n"
    "It logs to padrelay.log in the folder it runs in.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

std::optional<int> answer_command_line(std::span<const std::string_view> arguments,
                                       std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return std::nullopt;
  if (arguments.size() == 1 && arguments[0] == "--help") {
    out << kUsage;
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "padrelay " << PADRELAY_VERSION << '\n';
    return 0;
  }
  // Names just the first unknown argument. Known options in a wrong number, such as "--help
  // --version", reach this point too and get the usage text alone.
  for (const std::string_view argument : arguments) {
    if (argument != "--help" && argument != "--version") {
      err << "padrelay: unknown argument \"" << argument << "\"\n";
      break;
    }
  }
  err << kUsage;
  return kUsageError;
}
