#pragma once
// padrelay's command line: it runs without arguments, or with --game-pid (Windows) or --game-file
// (a native relay that a game under Wine or Proton started) when the game's plug-in starts it;
// --help and --version answer and leave, and anything else is refused with the usage text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

// Exit status for a command line that is not understood.
inline constexpr int kUsageError = 2;

// What a run is asked to do beyond the usual.
struct RunOptions {
  // The game's process (--game-pid): the relay ends itself, cleanly, when it ends.
  std::optional<std::uint32_t> game_pid;
  // A file the game holds open for its whole life (--game-file): the relay ends, cleanly, when the
  // process that holds it ends.
  std::optional<std::filesystem::path> game_file;

  bool started_by_the_game() const { return game_pid.has_value() || game_file.has_value(); }
};

// The exit status when the arguments (without the program name) ask for something other than a
// run, after printing the answer on `out` (help, version) or `err` (refusal); nullopt to run, with
// `options` filled.
std::optional<int> answer_command_line(std::span<const std::string_view> arguments,
                                       std::ostream& out, std::ostream& err, RunOptions& options);
