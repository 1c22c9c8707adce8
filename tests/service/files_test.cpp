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

// A save of the same size within the same second must change the stamp: the settings watch goes
// by it alone.
TEST(FileStamp, TellsASameSizeSaveWithinOneSecond) {
  TempFolder folder;
  folder.write("Settings.ini", "TriggerStrength=100\n");
  const auto before = file_stamp(folder / "Settings.ini");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->size, 20U);
  // Set a second's fraction apart by hand: the clock's own steps may be coarser than the test.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 250'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "Settings.ini").c_str(), times, 0), 0);
  const auto first = file_stamp(folder / "Settings.ini");
  const timespec later[2] = {{0, UTIME_OMIT}, {1'000'000, 750'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "Settings.ini").c_str(), later, 0), 0);
  const auto second = file_stamp(folder / "Settings.ini");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->size, second->size);

  std::filesystem::create_directory(folder / "folder");
  EXPECT_EQ(file_stamp(folder / "folder").value_or(FileStamp{0, 1}).size, 0U);
  EXPECT_EQ(file_stamp(folder / "missing"), std::nullopt);
}

}  // namespace
