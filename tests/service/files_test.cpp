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
  using Kind = FileError::Kind;
  const struct {
    std::filesystem::path name;
    FileRead read;
  } cases[] = {
      {"ok", FileRead("MODE=OFF\r\n")},
      {"edge", FileRead(std::string(100, 'x'))},
      {"big", FileError{Kind::Other, "it is larger than 100 bytes"}},
      {"missing", FileError{Kind::Missing, "it does not exist"}},
      {"no-folder/file", FileError{Kind::Missing, "it does not exist"}},
      {"folder", FileError{Kind::Other, "it is a folder"}},
      {"fifo", FileError{Kind::Other, "it is not a regular file"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_whole_file(folder / c.name, 100), c.read) << c.name;
  }
}

// Files of the kernel's /proc report a size of 0 but have content: the read must not trust the size
// it found before reading, nor stop at it.
TEST(ReadWholeFile, ReadsPastTheSizeTheFileReported) {
  const std::filesystem::path file = "/proc/self/mounts";
  ASSERT_EQ(std::filesystem::file_size(file), 0U);
  const FileRead read = read_whole_file(file, 1024 * 1024);
  ASSERT_TRUE(read.ok()) << read.error().reason;
  EXPECT_EQ(read.value(), read_file(file));
  const std::size_t bound = read.value().size() - 1;
  const FileRead bounded = read_whole_file(file, bound);
  ASSERT_FALSE(bounded.ok());
  EXPECT_EQ(bounded.error().reason, "it is larger than " + std::to_string(bound) + " bytes");
}

TEST(CreateTextFile, TruncatesARegularFileAndRefusesAPipe) {
  TempFolder folder;
  folder.write("log", "old\n");
  const FileResult<std::FILE*> created = create_text_file(folder / "log");
  ASSERT_TRUE(created.ok()) << created.error().reason;
  std::fputs("new\n", created.value());
  std::fclose(created.value());
  EXPECT_EQ(read_file(folder / "log"), "new\n");

  const FileError pipe{FileError::Kind::Other, "it is not a regular file"};
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(create_text_file(folder / "fifo"), pipe);
  // With a reader the open succeeds; the handle still tells a pipe.
  const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(create_text_file(folder / "fifo"), pipe);
  ::close(reader);
}

// Each failure says itself whether a name on the path is missing: callers decide by that alone.
TEST(WriteFileWhole, SaysAMissingFolderFromTheFailureItself) {
  TempFolder folder;
  const auto write = [&](const std::filesystem::path& name, const char* text) {
    return write_file_whole(folder / name, folder / (name.string() + ".new"), text);
  };
  EXPECT_TRUE(write("state", "one\n").ok());
  EXPECT_EQ(read_file(folder / "state"), "one\n");
  EXPECT_TRUE(write("state", "two\n").ok());
  EXPECT_EQ(read_file(folder / "state"), "two\n");

  const FileResult<> no_folder = write("gone/state", "x");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().kind, FileError::Kind::Missing);
  std::filesystem::create_directory(folder / "in-the-way.new");
  const FileResult<> blocked = write("in-the-way", "x");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind, FileError::Kind::Other);

  const FileResult<> touched = touch_file(folder / "gone" / "state");
  ASSERT_FALSE(touched.ok());
  EXPECT_EQ(touched.error().kind, FileError::Kind::Missing);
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
