#include "log.hpp"

#include <string>

#include "files.hpp"
#include "text.hpp"

Log::Log(const std::filesystem::path& file_path, std::ostream& console) : console_(console) {
  std::string reason;
  file_ = create_text_file(file_path, reason);
  if (file_ == nullptr) {
    console_ << "cannot create " << file_path.string() << ": " << reason
             << "; logging to the console only" << std::endl;
  }
}

Log::~Log() {
  close();
}

void Log::log(std::string_view raw, bool newline) {
  // Messages quote what files and devices hold; they never break a line or carry binary bytes.
  const std::string text = escape_for_log(raw);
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
