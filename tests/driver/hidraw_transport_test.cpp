// The portable relay's transport on nodes of a fresh temporary folder: what an open that fails
// tells the driver, and reads that find nothing waiting. A FIFO stands in for a hidraw node where
// only reads and writes matter; reaching a real pad is the kernel VM's to show.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "driver/system_transport.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "hidraw-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(HidrawTransport, OpenOfAMissingNodeFailsInTheSystemsWords) {
  Folder folder;
  const auto transport = make_system_transport();
  const HidOpenResult missing = transport->open((folder.path() / "hidraw9").string());
  EXPECT_EQ(missing.device, nullptr);
  EXPECT_EQ(missing.failure.reason, HidOpenFailure::Reason::Failed);
  EXPECT_EQ(missing.failure.detail, "No such file or directory");
}

// What the driver turns into the advice to install the udev rule.
TEST(HidrawTransport, OpenOfARefusedNodeIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any node: no refusal to see";
  Folder folder;
  const auto transport = make_system_transport();
  const fs::path node = folder.path() / "hidraw0";
  std::ofstream(node) << "";
  fs::permissions(node, fs::perms::owner_read);
  const HidOpenResult refused = transport->open(node.string());
  EXPECT_EQ(refused.device, nullptr);
  EXPECT_EQ(refused.failure.reason, HidOpenFailure::Reason::AccessDenied);
  EXPECT_EQ(refused.failure.detail, "Permission denied");
}

// Nothing waiting is no report, not a pad gone; a waiting report is read whole. A node that is
// not hidraw answers no feature report.
TEST(HidrawTransport, ReadsWhatWaitsAndNothingElse) {
  Folder folder;
  const fs::path node = folder.path() / "hidraw0";
  ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
  const auto transport = make_system_transport();
  const HidOpenResult opened = transport->open(node.string());
  ASSERT_NE(opened.device, nullptr) << opened.failure.detail;
  HidDevice& device = *opened.device;

  std::array<std::uint8_t, 64> buffer{};
  EXPECT_EQ(device.read_input(buffer, 0ms), std::optional<std::size_t>(0));
  EXPECT_EQ(device.read_input(buffer, 20ms), std::optional<std::size_t>(0));

  const std::array<std::uint8_t, 3> report{0x01, 0x7f, 0x80};
  EXPECT_TRUE(device.write(report));
  ASSERT_EQ(device.read_input(buffer, 10'000ms), std::optional<std::size_t>(report.size()));
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[2], 0x80);

  std::array<std::uint8_t, 41> feature{0x05};
  EXPECT_FALSE(device.read_feature(feature));
}

}  // namespace
