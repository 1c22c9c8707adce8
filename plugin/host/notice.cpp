/*
 * Passes the first native's whole 64-bit result on to the set call; print and clear take no
 * arguments, so the order of calls matters.
 */
#include "host/notice.hpp"

#include <cstdint>

#include "host/native_invoker.hpp"
#include "host/natives.hpp"

namespace hapticfeed {

namespace {
constexpr std::int32_t kLiteralTextKind = 10;
}

void showNotice(const char* text) {
  const Value64 textValue = native64(natives::kMakeText, kLiteralTextKind, "LITERAL_STRING", text);
  invokeNative(natives::kSetObjective, textValue);
  invokeNative(natives::kPrintObjective);
  invokeNative(natives::kClearObjective);
}

}  // namespace hapticfeed
