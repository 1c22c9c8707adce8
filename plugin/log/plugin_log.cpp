/*
 * Builds each log line in memory, stamp first, then appends it with a single write to a file
 * opened for that line alone. writeLog adds the message unescaped, so outside text has to go
 * through escapeForLog before it gets there.
 */
#include "log/plugin_log.hpp"

#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "contract/utf8.hpp"
#include "platform/clocks.hpp"
#include "platform/platform.hpp"

namespace hapticfeed {

std::string escapeForLog(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (byte >= 0x80) length = contract::utf8_sequence_length(text);
    // Length 0 means no valid UTF-8 sequence starts here. Just one byte is escaped, so decoding
    // resumes at the very next one: 0xFF becomes \xFF, a tab \x09.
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
  // std::tm counts months from 0 and years from 1900: 0 and 124 become 1 and 2024.
  const int fields[] = {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                        local.tm_hour, local.tm_min,     local.tm_sec};
  // separators[i] follows fields[i], so both arrays must keep the same length.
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
