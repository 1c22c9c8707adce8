// The script's context under Windows: a fiber, as the game's own script hook runs its scripts. The
// runner's thread becomes a fiber itself the first time a script starts.

#include <windows.h>

#include "script_context.hpp"

namespace sim {

struct ScriptContext::State {
  void* fiber = nullptr;
  ScriptEntryPoint entry = nullptr;
  bool finished = false;
};

namespace {

void* host_fiber = nullptr;
// Set only while a script's fiber runs, which is the only time the host fiber is suspended.
ScriptContext::State* running = nullptr;

void WINAPI run_script(void* parameter) {
  auto* state = static_cast<ScriptContext::State*>(parameter);
  state->entry();
  state->finished = true;
  // A fiber's function must never return: that would end the thread.
  SwitchToFiber(host_fiber);
}

}  // namespace

ScriptContext::ScriptContext(ScriptEntryPoint entry) : state_(std::make_shared<State>()) {
  if (host_fiber == nullptr) host_fiber = ConvertThreadToFiber(nullptr);
  state_->entry = entry;
  state_->fiber = CreateFiber(0, run_script, state_.get());
}

ScriptContext::~ScriptContext() {
  if (state_->finished) {
    DeleteFiber(state_->fiber);
  } else {
    // The parked fiber still points at its state: keep both for the life of the process.
    new std::shared_ptr<State>(state_);
  }
}

bool ScriptContext::resume() {
  if (state_->finished || state_->fiber == nullptr || host_fiber == nullptr) return false;
  running = state_.get();
  SwitchToFiber(state_->fiber);
  running = nullptr;
  return !state_->finished;
}

void ScriptContext::yield_to_host() {
  if (running == nullptr) return;
  SwitchToFiber(host_fiber);
}

}  // namespace sim
