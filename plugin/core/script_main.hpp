#pragma once
// The plug-in's script: registered with the host when the library loads, run by the host on its
// script context.

#include <cstdint>

// Library entry with the system's reason codes (1 load, 0 unload); the Windows DllMain and the
// portable build's exported entry both forward here. Always gives 1.
int onLibraryEntry(void* module, std::uint32_t reason) noexcept;

// Starts the script (frame_loop.hpp), starts the relay once a game, then runs the frame loop for as
// long as the host runs the script.
void ScriptMain() noexcept;
