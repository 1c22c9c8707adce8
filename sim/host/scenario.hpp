#pragma once
// A scenario: a frame rate and a timeline of game states in game terms, read from a small line
// format that a player can write. One line per step:
//
//   frame rate 30
//   start: health 150 of 150, stamina 120 of 120
//   2 s: holding revolver_cattleman
//   10 frames: aiming, weapon ready
//   expect: MODE=GUN_COCK, HEALTH=1.000000
//   reload scripts
//
// A step holds for its duration and changes only what it names; "start:" changes the state before
// the first frame. "expect:" names status file lines that every pass of the step before it must
// write, and "reload scripts" makes the host unload and load its scripts as the next step begins.
// "#" starts a comment. The clauses are listed in scenario.cpp.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game_model.hpp"

namespace sim {

struct ScenarioStep {
  int line = 0;      // 1-based line of the step in its file
  std::string text;  // the changes as written, for the console
  std::int64_t frames = 0;
  GameState state;  // the whole game state throughout the step
  bool reload_scripts = false;
  // Status file lines (key, value) that every pass of this step writes, in the order given.
  std::vector<std::pair<std::string, std::string>> expect;
};

struct Scenario {
  int frame_rate = 30;  // frames per second
  std::vector<ScenarioStep> steps;

  std::int64_t total_frames() const;
};

// A scenario text that does not follow the format; what() starts with "line N: ".
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Scenario parse_scenario(std::string_view text);
// Throws ScenarioError also when the file cannot be read.
Scenario load_scenario(const std::filesystem::path& path);

}  // namespace sim
