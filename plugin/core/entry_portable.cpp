// The portable build's library entry: the loading program calls it with 1 after loading the library
// and with 0 before unloading it, as the system calls DllMain on Windows.

#include <cstdint>

#include "core/script_main.hpp"

extern "C" __attribute__((visibility("default"))) int hapticfeedLibraryEntry(void* module,
                                                                             std::uint32_t reason) {
  return onLibraryEntry(module, reason);
}
