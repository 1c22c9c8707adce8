#include <condition_variable>
#include <mutex>
#include <thread>

#include "script_context.hpp"

namespace sim {

// A baton between the host thread and the script's thread: whoever does not hold it waits.
struct ScriptContext::State {
  std::mutex mutex;
  std::condition_variable turn_changed;
  bool script_turn = false;
  bool finished = false;
};

namespace {
thread_local ScriptContext::State* current_script = nullptr;
}  // namespace

ScriptContext::ScriptContext(ScriptEntryPoint entry) : state_(std::make_shared<State>()) {
  // The thread keeps the state alive on its own: it outlives this object when the script never
  // ends.
  std::thread([state = state_, entry] {
    current_script = state.get();
    {
      std::unique_lock lock(state->mutex);
      state->turn_changed.wait(lock, [&] { return state->script_turn; });
    }
    entry();
    {
      const std::lock_guard lock(state->mutex);
      state->finished = true;
      state->script_turn = false;
    }
    state->turn_changed.notify_all();
  }).detach();
}

ScriptContext::~ScriptContext() = default;

bool ScriptContext::resume() {
  std::unique_lock lock(state_->mutex);
  if (state_->finished) return false;
  state_->script_turn = true;
  state_->turn_changed.notify_all();
  state_->turn_changed.wait(lock, [&] { return !state_->script_turn; });
  return !state_->finished;
}

void ScriptContext::yield_to_host() {
  State* state = current_script;
  if (state == nullptr) return;
  std::unique_lock lock(state->mutex);
  state->script_turn = false;
  state->turn_changed.notify_all();
  state->turn_changed.wait(lock, [&] { return state->script_turn; });
}

}  // namespace sim
