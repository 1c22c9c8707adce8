#pragma once
// One run of a registered script entry on a context of its own: a handed-off thread on Linux
// (script_context_thread.cpp), a fiber on Windows (sim/windows/script_context_fiber.cpp). Only one
// side runs at a time, so the host's state needs no lock: resume() gives the script control until
// it calls scriptWait, whose FakeHost::on_wait hook calls yield_to_host().

#include <memory>

#include "game/fake_host.hpp"

namespace sim {

class ScriptContext {
 public:
  // The script does not start before the first resume().
  explicit ScriptContext(ScriptEntryPoint entry);
  // A script that has not returned stays parked for good: its stack may hold anything, so nothing
  // of it is torn down. The process must leave with std::_Exit.
  ~ScriptContext();
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  // Runs the script until it hands control back or its entry returns; false once it has returned.
  bool resume();

  // Hands control from the running script back to the host; returns when the host resumes it.
  // Called outside any script context (say, from a library entry point), it returns at once.
  static void yield_to_host();

  struct State;  // per platform

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sim
