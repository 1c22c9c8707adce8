#pragma once
// What the stand-in ScriptHookRDR2.dll gives its runner besides the six host operations.

#include "game/fake_host.hpp"

// The one fake host inside the DLL, the one the plug-in's calls reach. Runner and DLL come from the
// same compiler and sources, so the object is shared as it is.
extern "C" sim::FakeHost* simhost_fake_host();
