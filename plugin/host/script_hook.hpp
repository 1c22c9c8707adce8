#pragma once
// The host library's six operations: the only way the plug-in reaches the game.
//
// On Windows they are imported from ScriptHookRDR2.dll under the host's MSVC-decorated names,
// through an import library made at build time from script_hook.def (see plugin/CMakeLists.txt);
// the C names here are only what our object files call them. Elsewhere a stand-in host library
// exports them under these names. Only NativeInvoker calls the three native operations.

#include <cstdint>

extern "C" {

using ScriptEntry = void (*)();

// `module` is the plug-in's module handle (HINSTANCE on Windows).
void scriptRegister(void* module, ScriptEntry entry);
void scriptUnregister(void* module);
// Hands control back to the host; returns when the host next runs the script, no sooner than `ms`.
void scriptWait(std::uint32_t ms);

void nativeInit(std::uint64_t hash);
void nativePush64(std::uint64_t value);
// Address of the host's result slots; valid only until the next nativeInit.
std::uint64_t* nativeCall();

}  // extern "C"
