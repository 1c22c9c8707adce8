#include "host/native_invoker.hpp"

#include "host/script_hook.hpp"

namespace hapticfeed {

std::uint64_t invokeNativeSlots(std::uint64_t hash, std::span<const std::uint64_t> slots) {
  nativeInit(hash);
  for (std::uint64_t slot : slots) nativePush64(slot);
  // Read at once: the host reuses its result slots on the next call.
  const std::uint64_t* result = nativeCall();
  return result == nullptr ? 0 : result[0];
}

}  // namespace hapticfeed
