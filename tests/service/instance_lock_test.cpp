#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "log_capture.hpp"

namespace {

// XDG_RUNTIME_DIR pointed at a folder of the test's own while it lives.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
  }
  ~RuntimeFolder() {
    if (old_.empty()) {
      ::unsetenv("XDG_RUNTIME_DIR");
    } else {
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::string old_;
};

TEST(InstanceLock, ASecondClaimNamesTheHolderUntilItLetsGo) {
  RuntimeFolder runtime;
  InstanceClaim first = claim_instance("/games/one");
  ASSERT_NE(first.lock, nullptr) << first.message;

  // flock belongs to the open file, so a second claim in the same process meets the first.
  const InstanceClaim second = claim_instance("/games/two");
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_TRUE(second.taken_by_another);
  EXPECT_EQ(second.message, "another padrelay is already running (pid " +
                                std::to_string(::getpid()) +
                                ", in /games/one); only one can drive the pad, so this one stops. "
                                "Stop the other one first.");

  first.lock.reset();
  const InstanceClaim third = claim_instance("/games/two");
  EXPECT_NE(third.lock, nullptr) << third.message;
}

TEST(InstanceLock, ALockThatCannotBeMadeLetsTheRelayRunUnguarded) {
  RuntimeFolder runtime;
  // A folder in the lock's place.
  std::filesystem::create_directory(runtime.path() / "padrelay.lock");
  const InstanceClaim claim = claim_instance("/games/one");
  EXPECT_EQ(claim.lock, nullptr);
  EXPECT_FALSE(claim.taken_by_another);
  EXPECT_TRUE(claim.message.ends_with("; not checking for another padrelay")) << claim.message;
}

// One relay per folder, across both worlds: the folder's lock is met by a relay's own lock and by
// the fcntl lock by which Wine's server implements padrelay.exe's LockFileEx, taken here on another
// descriptor of this process (a process's fcntl locks and an open file's locks conflict even within
// one process).
TEST(InstanceLock, TheFolderLockIsMetByTheNativeRelaysAndByWines) {
  RuntimeFolder runtime;
  TempFolder folder;
  InstanceClaim first = claim_instance(folder.path());
  ASSERT_NE(first.lock, nullptr) << first.message;
  EXPECT_EQ(first.message, "");
  const InstanceClaim second = claim_folder_instance(folder.path());
  EXPECT_EQ(second.lock, nullptr);
  EXPECT_TRUE(second.taken_by_another);
  EXPECT_EQ(second.message, "another padrelay is already running (padrelay, pid " +
                                std::to_string(::getpid()) + ", in " + folder.path().string() +
                                "); only one can drive the pad, so this one stops. Stop the "
                                "other one first.");
  first.lock.reset();

  // padrelay.exe under Wine holds the folder: its server's lock on the byte, its text in front.
  const auto path = folder / kFolderLockName;
  folder.write(kFolderLockName, "padrelay.exe, pid 32, in Z:\\games\\DualSense\r\n");
  const int wine = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(wine, 0);
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = static_cast<off_t>(kFolderLockByte);
  byte.l_len = 1;
  ASSERT_EQ(::fcntl(wine, F_SETLK, &byte), 0);
  const InstanceClaim native = claim_instance(folder.path());
  EXPECT_EQ(native.lock, nullptr);
  EXPECT_TRUE(native.taken_by_another);
  EXPECT_EQ(native.message,
            "another padrelay is already running (padrelay.exe, pid 32, in Z:\\games\\DualSense); "
            "only one can drive the pad, so this one stops. Stop the other one first.");
  ::close(wine);
  const InstanceClaim after = claim_instance(folder.path());
  EXPECT_NE(after.lock, nullptr) << after.message;
}

// A folder the relay cannot write in leaves it guarded by the user's lock alone, and says so.
TEST(InstanceLock, AFolderWithoutRoomForTheLockLeavesTheUsersLock) {
  RuntimeFolder runtime;
  TempFolder folder;
  std::filesystem::create_directory(folder / kFolderLockName);
  InstanceClaim first = claim_instance(folder.path());
  ASSERT_NE(first.lock, nullptr);
  EXPECT_TRUE(first.message.ends_with("; not checking for another padrelay in this folder"))
      << first.message;
  EXPECT_TRUE(claim_instance(folder.path()).taken_by_another);
}

}  // namespace
