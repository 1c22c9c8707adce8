#include "platform/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "log_capture.hpp"

namespace {

TEST(ReadWholeFile, OnlyRegularFilesWithinTheBound) {
  TempFolder folder;
  folder.write("ok", "MODE=OFF\r\n");
  folder.write("big", std::string(101, 'x'));
  folder.write("edge", std::string(100, 'x'));
  std::filesystem::create_directory(folder / "folder");
  // A pipe nobody writes to: a blocking open would never return.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    bool ok;
    std::string text_or_reason;
  } cases[] = {
      {"ok", true, "MODE=OFF\r\n"},
      {"edge", true, std::string(100, 'x')},
      {"big", false, "it is larger than 100 bytes"},
      {"missing", false, "it does not exist"},
      {"folder", false, "it is a folder"},
      {"fifo", false, "it is not a regular file"},
  };
  for (const auto& c : cases) {
    const FileRead read = read_whole_file(folder / c.name, 100);
    EXPECT_EQ(read.ok, c.ok) << c.name;
    EXPECT_EQ(c.ok ? read.text : read.reason, c.text_or_reason) << c.name;
  }
}

// Files of the kernel's /proc report a size of 0 but have content: the read must not trust the size
// it found before reading, nor stop at it.
TEST(ReadWholeFile, ReadsPastTheSizeTheFileReported) {
  const std::filesystem::path file = "/proc/self/mounts";
  ASSERT_EQ(std::filesystem::file_size(file), 0U);
  const FileRead read = read_whole_file(file, 1024 * 1024);
  ASSERT_TRUE(read.ok) << read.reason;
  EXPECT_EQ(read.text, read_file(file));
  const std::size_t bound = read.text.size() - 1;
  const FileRead bounded = read_whole_file(file, bound);
  EXPECT_FALSE(bounded.ok);
  EXPECT_EQ(bounded.reason, "it is larger than " + std::to_string(bound) + " bytes");
}

TEST(CreateTextFile, TruncatesARegularFileAndRefusesAPipe) {
  TempFolder folder;
  folder.write("log", "old\n");
  std::string reason;
  std::FILE* file = create_text_file(folder / "log", reason);
  ASSERT_NE(file, nullptr) << reason;
  std::fputs("new\n", file);
  std::fclose(file);
  EXPECT_EQ(read_file(folder / "log"), "new\n");

  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(create_text_file(folder / "fifo", reason), nullptr);
  EXPECT_EQ(reason, "it is not a regular file");
  // With a reader the open succeeds; the handle still tells a pipe.
  const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(create_text_file(folder / "fifo", reason), nullptr);
  EXPECT_EQ(reason, "it is not a regular file");
  ::close(reader);
}

}  // namespace
