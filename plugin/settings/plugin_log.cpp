#include "settings/plugin_log.hpp"

#include <cstdio>

#include "core/platform.hpp"

namespace hapticfeed {

std::string logStamp(const std::tm& local) {
  return "[" + std::to_string(local.tm_mday) + "/" + std::to_string(local.tm_mon + 1) + "/" +
         std::to_string(local.tm_year + 1900) + " " + std::to_string(local.tm_hour) + ":" +
         std::to_string(local.tm_min) + ":" + std::to_string(local.tm_sec) + "] ";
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
