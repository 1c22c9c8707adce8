#pragma once
// NativeInvoker: one native call by 64-bit hash, arguments in 64-bit slots, the answer read from
// the first result slot as the caller expects it. The only caller of nativeInit, nativePush64 and
// nativeCall.

#include <array>
#include <bit>
#include <cstdint>
#include <span>

namespace hapticfeed {

// A 64-bit value that an earlier native returned; pushed unchanged.
struct Value64 {
  std::uint64_t bits;
};

namespace native_slot {
// A 32-bit integer, handle, hash or constant: low 32 bits, high 32 bits zero (never sign-extended).
inline std::uint64_t of(std::uint32_t value) {
  return value;
}
inline std::uint64_t of(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}
// The address of a NUL-terminated text or of a caller-owned 32-bit cell fills the slot.
inline std::uint64_t of(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address);
}
inline std::uint64_t of(Value64 value) {
  return value.bits;
}
}  // namespace native_slot

// Runs one call: nativeInit(hash), one nativePush64 per slot, nativeCall; gives the whole first
// result slot.
std::uint64_t invokeNativeSlots(std::uint64_t hash, std::span<const std::uint64_t> slots);

template <typename... Args>
std::uint64_t invokeNative(std::uint64_t hash, Args... args) {
  const std::array<std::uint64_t, sizeof...(Args)> slots{native_slot::of(args)...};
  return invokeNativeSlots(hash, slots);
}

// Result readings: a 32-bit integer or handle is the low half of the slot, a flag holds when that
// half is not 0, a float is that half's bits.
template <typename... Args>
std::uint32_t nativeInt(std::uint64_t hash, Args... args) {
  return static_cast<std::uint32_t>(invokeNative(hash, args...));
}
template <typename... Args>
bool nativeFlag(std::uint64_t hash, Args... args) {
  return nativeInt(hash, args...) != 0;
}
template <typename... Args>
float nativeFloat(std::uint64_t hash, Args... args) {
  return std::bit_cast<float>(nativeInt(hash, args...));
}
template <typename... Args>
Value64 native64(std::uint64_t hash, Args... args) {
  return Value64{invokeNative(hash, args...)};
}

}  // namespace hapticfeed
