#include "platform/instance_lock.hpp"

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

}  // namespace
