/*
 * Records what a script asks of its host and answers its natives from the model. A native call is
 * built up in the shared FakeHost: nativeInit opens it, nativePush64 adds arguments and nativeCall
 * closes it and returns the result slots. Calls out of that order add a protocol error and do not
 * throw.
 */
#include "game/fake_host.hpp"

#include "script_hook.hpp"

namespace sim {

void FakeHost::reset() {
  model = GameModel{};
  registrations.clear();
  waits.clear();
  on_wait = nullptr;
  protocol_errors.clear();
  open_hash.reset();
  open_args.clear();
  results.fill(0);
}

FakeHost& host() {
  static FakeHost instance;
  return instance;
}

}  // namespace sim

extern "C" {

void scriptRegister(void* module, ScriptEntry entry) {
  sim::host().registrations.push_back({module, entry});
}

void scriptUnregister(void* module) {
  sim::host().registrations.push_back({module, nullptr});
}

void scriptWait(std::uint32_t ms) {
  sim::FakeHost& fake = sim::host();
  fake.waits.push_back(ms);
  if (fake.on_wait) fake.on_wait(ms);
}

void nativeInit(std::uint64_t hash) {
  sim::FakeHost& fake = sim::host();
  if (fake.open_hash)
    fake.protocol_errors.emplace_back("nativeInit before the previous nativeCall");
  // After a fault the new call replaces the unfinished one, arguments included.
  fake.open_hash = hash;
  fake.open_args.clear();
}

void nativePush64(std::uint64_t value) {
  sim::FakeHost& fake = sim::host();
  if (!fake.open_hash) {
    fake.protocol_errors.emplace_back("nativePush64 without nativeInit");
  } else if (fake.open_args.size() >= sim::FakeHost::kMaxArgs) {
    fake.protocol_errors.emplace_back("nativePush64 beyond the argument limit");
  } else {
    fake.open_args.push_back(value);
  }
}

std::uint64_t* nativeCall() {
  sim::FakeHost& fake = sim::host();
  // Cleared before the check, so a faulty call returns zeros, not the previous answer.
  fake.results.fill(0);
  if (!fake.open_hash) {
    fake.protocol_errors.emplace_back("nativeCall without nativeInit");
    return fake.results.data();
  }
  const std::uint64_t hash = *fake.open_hash;
  // Closed before the model answers: a second nativeCall needs its own nativeInit.
  fake.open_hash.reset();
  fake.results[0] = fake.model.call(hash, fake.open_args);
  return fake.results.data();
}

}  // extern "C"
