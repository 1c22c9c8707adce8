#include "core/plugin_log.hpp"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "core/platform.hpp"

namespace hapticfeed {

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, 0 when it starts with no valid one.
// Overlong forms, surrogates and code points past U+10FFFF are not valid.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t at = 2; at < length; ++at) {
    if (byte(at) < 0x80 || byte(at) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string escapeForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (byte >= 0x80) length = utf8Length(text);
    if (byte < 0x20 || byte == 0x7F || length == 0) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
      length = 1;
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

std::string logStamp(const std::tm& local) {
  const int fields[] = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                        local.tm_hour, local.tm_min,     local.tm_sec};
  const char separators[] = {'/', '/', ' ', ':', ':', ']'};
  std::string stamp = "[";
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, fields[i]).ptr;
    stamp.append(digits, end);
    stamp.push_back(separators[i]);
  }
  stamp.push_back(' ');
  return stamp;
}

void writeLog(std::string_view message) noexcept {
  try {
    std::string line = logStamp(currentLocalTime());
    line.append(message);
    line.push_back('\n');
    std::FILE* file = openShared(kLogPath, FileAccess::Append);
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  } catch (...) {
    // Out of memory while composing the line: the message is lost, like any other log failure.
  }
}

}  // namespace hapticfeed
