/*
 * Checks that each logged line reaches both padrelay.log and a console stream, and what happens
 * when the file cannot be used or has been closed. Tests that need something at the path
 * beforehand place it in a TempFolder and only then construct Log, since the constructor is what
 * opens or refuses the file. The others let LogCapture supply the folder, console and log.
 */
#include "console/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "log_capture.hpp"

namespace {

TEST(Log, EachLineIsInTheFileAtOnceAndOnTheConsole) {
  LogCapture capture;
  capture.log.log("Initializaing");
  // Flushed per line: the file holds it while the log is still open.
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Initializaing"}));
  capture.log.log("second");
  capture.log.log("third");
  EXPECT_EQ(read_file(capture.folder / "padrelay.log"), "Initializaing\nsecond\nthird\n");
  EXPECT_EQ(capture.console.str(), "Initializaing\nsecond\nthird\n");
}

TEST(Log, TruncatesAnEarlierLog) {
  TempFolder folder;
  folder.write("padrelay.log", "old run\nold run\n");
  std::ostringstream console;
  Log log(folder / "padrelay.log", console);
  log.log("new");
  EXPECT_EQ(read_file(folder / "padrelay.log"), "new\n");
}

TEST(Log, ALogThatCannotBeCreatedSaysSoAndLogsToTheConsole) {
  TempFolder folder;
  // A folder at the path makes creating the file fail, whatever the user's permissions.
  std::filesystem::create_directory(folder / "padrelay.log");
  std::ostringstream console;
  Log log(folder / "padrelay.log", console);
  log.log("Initializaing");
  const std::string text = console.str();
  const std::string expected_start = "cannot create " + (folder / "padrelay.log").string() + ": ";
  // rfind from position 0 matches only at the start; the system's reason that follows is left
  // unchecked.
  EXPECT_EQ(text.rfind(expected_start, 0), 0u) << text;
  EXPECT_NE(text.find("; logging to the console only\nInitializaing\n"), std::string::npos) << text;
}

TEST(Log, APipeInPlaceOfTheFileIsRefusedWithoutBlocking) {
  TempFolder folder;
  // Opening a FIFO for writing normally blocks until a reader appears, and none does here.
  ASSERT_EQ(::mkfifo((folder / "padrelay.log").c_str(), 0644), 0);
  std::ostringstream console;
  Log log(folder / "padrelay.log", console);
  log.log("Initializaing");
  EXPECT_EQ(console.str(), "cannot create " + (folder / "padrelay.log").string() +
                               ": it is not a regular file; logging to the console only\n"
                               "Initializaing\n");
}

TEST(Log, InputIsWrittenEscaped) {
  LogCapture capture;
  // The explicit length 12 keeps the bytes after the embedded NUL, which would otherwise end the
  // string at "line: a".
  capture.log.log(std::string("line: a\0b\nc\xFF", 12));
  EXPECT_EQ(read_file(capture.folder / "padrelay.log"), "line: a\\x00b\\x0Ac\\xFF\n");
  EXPECT_EQ(capture.console.str(), "line: a\\x00b\\x0Ac\\xFF\n");
}

TEST(Log, CloseEndsTheFileButNotTheConsole) {
  LogCapture capture;
  capture.log.log("Closing");
  capture.log.close();
  capture.log.log("after");
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Closing"}));
  EXPECT_EQ(capture.console.str(), "Closing\nafter\n");
}

}  // namespace
