#include "console/log.hpp"

#include <string>

#include "platform/files.hpp"
#include "text/text.hpp"

Log::Log(const std::filesystem::path& file_path, std::ostream& console, ConsoleKind console_kind)
    : console_(console), console_kind_(console_kind) {
  const FileResult<std::FILE*> created = create_text_file(file_path);
  if (created.ok()) {
    file_ = created.value();
  } else {
    console_ << "cannot create " << file_path.string() << ": " << created.error().reason
             << "; logging to the console only" << std::endl;
  }
}

Log::~Log() {
  close();
}

void Log::log(std::string_view raw) {
  // Messages quote what files and devices hold; they never break a line or carry binary bytes.
  const std::string text = escape_for_log(raw);
  if (file_ != nullptr) {
    // A line the disk refuses is dropped; the console still shows it.
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  erase_status();
  console_ << text << '\n';
  draw_status();
  console_.flush();
}

void Log::show_status(std::string_view line) {
  if (!shows_status()) return;
  status_ = escape_for_log(line);
  draw_status();
  console_.flush();
}

// The cursor stays on the status row, after its text: a carriage return goes back to its start.
void Log::erase_status() {
  if (status_drawn_ == 0) return;
  if (console_kind_ == ConsoleKind::Terminal) {
    console_ << "\r\x1b[K";
  } else {
    console_ << '\r' << std::string(status_drawn_, ' ') << '\r';
  }
  status_drawn_ = 0;
}

void Log::draw_status() {
  if (status_.empty() && status_drawn_ == 0) return;
  if (console_kind_ == ConsoleKind::Terminal) {
    console_ << '\r' << status_ << "\x1b[K";
  } else {
    console_ << '\r' << status_;
    if (status_drawn_ > status_.size()) {
      console_ << std::string(status_drawn_ - status_.size(), ' ') << '\r' << status_;
    }
  }
  status_drawn_ = status_.size();
}

void Log::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}
