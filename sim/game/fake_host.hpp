#pragma once
// A host of our own in place of the game's script hook: the six host operations (declared in
// plugin/host/script_hook.hpp and defined in fake_host.cpp) act on the one FakeHost, which answers
// natives from a GameModel. Unit tests link it in-process; the simulated game host on Linux exports
// its operations to the plug-in it loads; the stand-in ScriptHookRDR2.dll exports them under the
// host's decorated names.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/game_model.hpp"

namespace sim {

using ScriptEntryPoint = void (*)();

struct FakeHost {
  // The game's own limit on the arguments of one native call.
  static constexpr std::size_t kMaxArgs = 32;
  // Result slots the host hands back from nativeCall; the first holds the answer, the rest stay 0.
  static constexpr std::size_t kResultSlots = 4;

  GameModel model;

  // What scriptRegister and scriptUnregister were given, in order.
  struct Registration {
    void* module = nullptr;
    ScriptEntryPoint entry = nullptr;  // nullptr for an unregistration
  };
  std::vector<Registration> registrations;

  // Every scriptWait, in order.
  std::vector<std::uint32_t> waits;
  // Runs inside scriptWait after the wait is recorded. A frame-driving host hands control back to
  // its frame loop here; by default scriptWait returns at once.
  std::function<void(std::uint32_t ms)> on_wait;

  // Native call protocol faults seen (nativeCall without nativeInit, more than kMaxArgs pushes,
  // ...).
  std::vector<std::string> protocol_errors;

  // The call being assembled between nativeInit and nativeCall.
  std::optional<std::uint64_t> open_hash;
  std::vector<std::uint64_t> open_args;
  // Owned by the host, as in the game: valid until the next nativeInit.
  std::array<std::uint64_t, kResultSlots> results{};

  // Forgets everything above and starts from a default game state.
  void reset();
};

// The one instance the host operations act on.
FakeHost& host();

}  // namespace sim
