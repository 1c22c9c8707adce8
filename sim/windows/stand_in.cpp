/*
 * Exports the address of sim::host(), never null, so the runner dereferences it unchecked.
 */
#include "stand_in.hpp"

extern "C" sim::FakeHost* simhost_fake_host() {
  return &sim::host();
}
