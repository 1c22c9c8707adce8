/*
 * Gives tests a folder that lives as long as its object, with helpers that write and read files
 * byte for byte. LogCapture reads its lines back from the file on disk, not from the console
 * stream.
 */
#pragma once
// A Log in a fresh temporary folder, with its console captured, for reading back what was logged.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/log.hpp"
#include "text/text.hpp"

class TempFolder {
 public:
  TempFolder() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("padrelay-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of this statement, so the content can be read back on
    // return.
    std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << content;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogCapture {
 public:
  LogCapture() : log(folder / "padrelay.log", console) {}

  // The lines of the log file so far.
  std::vector<std::string> lines() const { return split_lines(read_file(folder / "padrelay.log")); }

  // Declared before log, which is built from folder and console and must be destroyed before them.
  TempFolder folder;
  std::ostringstream console;
  Log log;
};
