#include "log.hpp"

#include <cerrno>
#include <string>
#include <system_error>

Log::Log(const std::filesystem::path& file_path, std::ostream& console) : console_(console) {
  // Text mode gives the platform's line ends (CR LF on Windows).
  file_ = std::fopen(file_path.string().c_str(), "w");
  if (file_ == nullptr) {
    const std::string reason = std::generic_category().message(errno);
    console_ << "cannot create " << file_path.string() << ": " << reason
             << "; logging to the console only" << std::endl;
  }
}

Log::~Log() {
  close();
}

void Log::log(std::string_view text, bool newline) {
  const std::lock_guard lock(mutex_);
  if (file_ != nullptr) {
    // A line the disk refuses is dropped; the console still shows it.
    std::fwrite(text.data(), 1, text.size(), file_);
    if (newline) std::fputc('\n', file_);
    std::fflush(file_);
  }
  console_ << text << std::endl;
}

void Log::close() {
  const std::lock_guard lock(mutex_);
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}
