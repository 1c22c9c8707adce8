// The system's entry of hapticfeed.asi: reasons DLL_PROCESS_ATTACH (1) and DLL_PROCESS_DETACH (0)
// pass through with the module handle; thread attach and detach (2, 3) do nothing there.

#include <windows.h>

#include <cstdint>

#include "core/script_main.hpp"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  return onLibraryEntry(module, static_cast<std::uint32_t>(reason));
}
