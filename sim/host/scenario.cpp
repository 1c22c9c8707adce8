/*
 * Turns scenario text into steps, each holding a full copy of the game state in force while it
 * lasts. parse_scenario reads line by line and keeps one running GameState; apply_clause edits it
 * for each comma-separated clause, and the result is copied into the step, so later steps inherit
 * what earlier ones set. Line order matters: durations become frame counts as they are read, so
 * the frame rate must come first, and an expectation attaches to the step before it. A line that
 * fits no form ends the whole parse with a ScenarioError, so a half-applied state never reaches
 * the caller.
 */
#include "scenario.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "contract/bridge_contract.hpp"
#include "parse_number.hpp"

namespace sim {
namespace {

// Clauses of a step, comma-separated; each names one part of the game state:
//
//   holding <weapon> | holding nothing | unarmed        weapon in hand, by catalogue name
//   operating <weapon> | operating nothing              weapon of the vehicle or emplacement
//   operated [mount |target ]health <n> of <max>                 integers [mount |target ]stamina
//   <n> of <max>                numbers weapon wear <w>                                     0 new,
//   1 worn out target horse | target person | no target            the entity the player targets
//   <switch> | not <switch>                             the switches in kSwitches
//   alive | menu closed | no control                    not dead, not menu open, not in control
//
// Horse and person models: any model hashes would do, these name real ones.
constexpr std::string_view kHorseModel = "a_c_horse_morgan_bay";
constexpr std::string_view kPersonModel = "a_m_m_valcowpoke_01";
// A day of frames at 1000 per second, the highest frame rate parse_scenario accepts; at 30 per
// second the same limit is about 33 days.
constexpr std::int64_t kMaxStepFrames = 24LL * 3600 * 1000;

// Points at a bool either directly in GameState or in one of its entities. An entry sets flag
// alone, or entity_flag and entity together; apply_switch tests flag first and then uses the other
// two unchecked.
struct Switch {
  std::string_view name;
  bool GameState::*flag = nullptr;
  bool Entity::*entity_flag = nullptr;
  Entity GameState::*entity = nullptr;
};

// Names are compared whole, inner spaces included. The two "health core overpowered" names begin
// like the health clauses of apply_vital, so apply_clause has to look here first.
constexpr std::array kSwitches{
    Switch{"in control", &GameState::has_control},
    Switch{"menu open", &GameState::menu_open},
    Switch{"dead", &GameState::dead},
    Switch{"reloading", &GameState::reloading},
    Switch{"grappling", &GameState::grappling},
    Switch{"grappled", &GameState::grappled},
    Switch{"in melee", &GameState::in_melee},
    Switch{"lasso on target", &GameState::lasso_has_target},
    Switch{"aiming", &GameState::aiming},
    Switch{"weapon ready", &GameState::weapon_ready},
    Switch{"shooting", &GameState::shooting},
    Switch{"riding", &GameState::riding},
    Switch{"health core overpowered", nullptr, &Entity::health_core_overpowered,
           &GameState::character},
    Switch{"target health core overpowered", nullptr, &Entity::health_core_overpowered,
           &GameState::target},
};

// Returns a view into the same buffer, so the text must outlive it. Counting the carriage return
// as a blank lets files with Windows line ends parse like any other.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The word must be followed by a space or by the end of the text, so "health" does not match
// "healthy". On a match rest is what follows, trimmed and possibly empty; without one it keeps its
// old value, which apply_vital relies on.
bool starts_with_word(std::string_view text, std::string_view word, std::string_view& rest) {
  if (!text.starts_with(word)) return false;
  if (text.size() > word.size() && text[word.size()] != ' ') return false;
  rest = trim(text.substr(word.size()));
  return true;
}

// Keeps empty pieces: "aiming," gives "aiming" and "", and an empty text gives one empty piece. A
// stray comma is therefore reported by the caller instead of being skipped.
std::vector<std::string_view> split(std::string_view text, char delimiter) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(delimiter);
    pieces.push_back(trim(text.substr(0, at)));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

[[noreturn]] void fail(int line, const std::string& message) {
  throw ScenarioError("line " + std::to_string(line) + ": " + message);
}

// "nothing" becomes the hash of the catalogue's unarmed entry, or 0 if there is no such entry,
// while an unknown name throws. apply_clause handles "operating nothing" itself, because there it
// means 0 and not the unarmed weapon.
std::uint32_t weapon_hash(std::string_view name, int line) {
  if (name == "nothing") {
    const Weapon* unarmed = find_weapon("unarmed");
    return unarmed != nullptr ? unarmed->hash : 0;
  }
  const Weapon* weapon = find_weapon(name);
  if (weapon == nullptr) fail(line, "unknown weapon \"" + std::string(name) + "\"");
  return weapon->hash;
}

// "<n> of <max>" as two numbers.
template <typename Number>
std::pair<Number, Number> parse_ratio(std::string_view text, int line) {
  // The blanks on both sides are part of the match. A trimmed text such as "150 of" has none after
  // the word, so it falls through to the error below, as does a side that is not a number.
  const auto of = text.find(" of ");
  if (of != std::string_view::npos) {
    const auto value = parse_number<Number>(trim(text.substr(0, of)));
    const auto maximum = parse_number<Number>(trim(text.substr(of + 4)));
    if (value && maximum) return {*value, *maximum};
  }
  fail(line, "expected \"<number> of <number>\", found \"" + std::string(text) + "\"");
}

// Changes only presence, kind and model. The target's health and stamina stay as they were, so
// "target horse" and "target health 50 of 100" can stand in either order within a step.
void set_target(GameState& state, std::string_view kind) {
  const bool horse = kind == "horse";
  state.has_target = true;
  state.target.is_horse = horse;
  state.target.model = joaat(horse ? kHorseModel : kPersonModel);
}

// False means only that the name is not in the table: the caller may then try another kind of
// clause or word its own error.
bool apply_switch(GameState& state, std::string_view name, bool on) {
  for (const Switch& entry : kSwitches) {
    if (entry.name != name) continue;
    if (entry.flag != nullptr) {
      state.*(entry.flag) = on;
    } else {
      (state.*(entry.entity)).*(entry.entity_flag) = on;
    }
    return true;
  }
  return false;
}

// Without a prefix the clause is about the player's character. "mount health 80 of 100" selects
// the mount, leaves "health 80 of 100" in rest and then "80 of 100" in amount. Returns false if
// neither vital is named, but throws once one is named and its amount cannot be read.
bool apply_vital(GameState& state, std::string_view clause, int line) {
  Entity* entity = &state.character;
  std::string_view rest = clause;
  if (starts_with_word(clause, "mount", rest)) {
    entity = &state.mount;
  } else if (starts_with_word(clause, "target", rest)) {
    entity = &state.target;
  }
  std::string_view amount;
  if (starts_with_word(rest, "health", amount)) {
    std::tie(entity->health, entity->max_health) = parse_ratio<int>(amount, line);
    return true;
  }
  if (starts_with_word(rest, "stamina", amount)) {
    std::tie(entity->stamina, entity->max_stamina) = parse_ratio<float>(amount, line);
    return true;
  }
  return false;
}

// The first matching form wins. Fixed phrases and prefixes come first, then the switches, and the
// vitals last: "target health core overpowered" given to apply_vital would fail as a bad health
// amount.
void apply_clause(GameState& state, std::string_view clause, int line) {
  std::string_view rest;
  if (starts_with_word(clause, "holding", rest)) {
    state.weapon_in_hand = weapon_hash(rest, line);
  } else if (clause == "unarmed") {
    state.weapon_in_hand = weapon_hash("nothing", line);
  } else if (starts_with_word(clause, "operating", rest)) {
    state.operated_weapon = rest == "nothing" ? 0 : weapon_hash(rest, line);
  } else if (starts_with_word(clause, "weapon wear", rest)) {
    const auto wear = parse_number<float>(rest);
    if (!wear) fail(line, "weapon wear is a number, not \"" + std::string(rest) + "\"");
    state.weapon_wear = *wear;
  } else if (clause == "no target") {
    state.has_target = false;
  } else if (clause == "target horse" || clause == "target person") {
    // Skips the seven characters of "target ", leaving "horse" or "person" for set_target.
    set_target(state, clause.substr(7));
  } else if (clause == "alive") {
    state.dead = false;
  } else if (clause == "menu closed") {
    state.menu_open = false;
  } else if (clause == "no control") {
    state.has_control = false;
  } else if (starts_with_word(clause, "not", rest)) {
    // Only switches can be negated, so "not health 5 of 10" is an error. "not in control" does the
    // same as "no control".
    if (!apply_switch(state, rest, false))
      fail(line, "unknown switch \"" + std::string(rest) + "\"");
  } else if (!apply_switch(state, clause, true) && !apply_vital(state, clause, line)) {
    fail(line, "unknown game state \"" + std::string(clause) + "\"");
  }
}

// "<n> frame(s)" or "<seconds> s|sec|second(s)"; nullopt when the text is no duration at all.
std::optional<std::int64_t> parse_duration(std::string_view text, int frame_rate, int line) {
  const auto blank = text.find(' ');
  // Nothing is thrown for text that is not a duration, so parse_scenario can report it with
  // examples of the right form. Once number and unit are understood, a length out of range throws
  // here.
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view amount = text.substr(0, blank);
  const std::string_view unit = trim(text.substr(blank + 1));
  std::int64_t frames = 0;
  if (unit == "frame" || unit == "frames") {
    const auto count = parse_number<std::int64_t>(amount);
    if (!count) return std::nullopt;
    frames = *count;
  } else if (unit == "s" || unit == "sec" || unit == "second" || unit == "seconds") {
    const auto seconds = parse_number<double>(amount);
    if (!seconds) return std::nullopt;
    // Compared as a double before rounding, since a huge number of seconds would not fit the
    // integer that llround returns.
    if (*seconds * frame_rate > static_cast<double>(kMaxStepFrames)) fail(line, "step too long");
    frames = std::llround(*seconds * frame_rate);
  } else {
    return std::nullopt;
  }
  // Short times can round down to nothing: at 30 frames per second "0.01 s" is 0.3 frames and is
  // refused here, while "0.5 s" gives 15.
  if (frames < 1) fail(line, "a step lasts at least one frame");
  if (frames > kMaxStepFrames) fail(line, "step too long");
  return frames;
}

// Splits each item at its first equals sign, so a value may be empty or contain another one, but
// not a comma. Keys must be in the contract's list, which makes a misspelt key fail at load time.
// An empty text is an error too.
void parse_expectations(std::string_view text, ScenarioStep& step, int line) {
  for (const std::string_view item : split(text, ',')) {
    const auto equals = item.find('=');
    const std::string_view key = trim(item.substr(0, equals));
    if (equals == std::string_view::npos ||
        std::find(contract::kStatusKeys.begin(), contract::kStatusKeys.end(), key) ==
            contract::kStatusKeys.end()) {
      fail(line, "expected <status key>=<value>, found \"" + std::string(item) + "\"");
    }
    step.expect.emplace_back(key, trim(item.substr(equals + 1)));
  }
}

}  // namespace

// "start:" steps have zero frames and add nothing.
std::int64_t Scenario::total_frames() const {
  std::int64_t total = 0;
  for (const ScenarioStep& step : steps) total += step.frames;
  return total;
}

Scenario parse_scenario(std::string_view text) {
  Scenario scenario;
  GameState state;
  bool frame_rate_given = false;
  bool reload_pending = false;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const auto end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // The line is taken off before any of the continue statements below, so every path through the
    // loop moves forward.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::string_view content = trim(raw.substr(0, raw.find('#')));
    if (content.empty()) continue;

    std::string_view rest;
    if (starts_with_word(content, "frame rate", rest)) {
      const auto rate = parse_number<int>(rest);
      if (!rate || *rate < 1 || *rate > 1000) fail(line, "frame rate is a whole number 1 to 1000");
      // A "start:" line counts as a step here. Steps already read in seconds have been converted
      // at the current rate, and a later change would leave them with the wrong length.
      if (frame_rate_given || !scenario.steps.empty()) {
        fail(line, "the frame rate is given once, before the first step");
      }
      scenario.frame_rate = *rate;
      frame_rate_given = true;
      continue;
    }
    if (content == "reload scripts") {
      // Remembered until the next step is stored, across blank lines and expectations; repeating
      // the line before that step still gives one reload.
      reload_pending = true;
      continue;
    }
    const auto colon = content.find(':');
    const std::string_view head = trim(content.substr(0, colon));
    const std::string_view body =
        colon == std::string_view::npos ? std::string_view{} : trim(content.substr(colon + 1));

    if (head == "expect") {
      // Only "start:" steps have zero frames. No pass runs during them, so there would be nothing
      // to hold the expectation against.
      if (scenario.steps.empty() || scenario.steps.back().frames == 0) {
        fail(line, "an expectation follows a step that lasts");
      }
      parse_expectations(body, scenario.steps.back(), line);
      continue;
    }

    ScenarioStep step;
    step.line = line;
    step.text = body;
    if (head == "start") {
      if (!scenario.steps.empty()) fail(line, "\"start:\" comes before the first step");
    } else if (const auto frames = parse_duration(head, scenario.frame_rate, line)) {
      step.frames = *frames;
    } else {
      fail(line, "expected a duration such as \"2 s:\" or \"10 frames:\", found \"" +
                     std::string(head) + "\"");
    }
    // A step may have no clauses: "2 s:" just keeps the current state for 60 frames at 30 per
    // second.
    if (!body.empty()) {
      for (const std::string_view clause : split(body, ',')) apply_clause(state, clause, line);
    }
    // Copied after the clauses have been applied, so the step's own changes are in force from its
    // first frame.
    step.state = state;
    step.reload_scripts = std::exchange(reload_pending, false);
    scenario.steps.push_back(std::move(step));
  }
  if (reload_pending) fail(line, "\"reload scripts\" must be followed by a step");
  // Catches an empty text and one with only a "start:" line, so a returned scenario has at least
  // one frame to run. No single line is to blame, hence no line number.
  if (scenario.total_frames() == 0) throw ScenarioError("the scenario has no step that lasts");
  return scenario;
}

Scenario load_scenario(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ScenarioError("cannot read " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return parse_scenario(text.str());
  } catch (const ScenarioError& error) {
    throw ScenarioError(path.string() + ": " + error.what());
  }
}

}  // namespace sim
