#pragma once
// One relay per user: two relays would fight over the pad and write over each other's log. The
// first relay holds a lock for its whole life (Linux: a lock file in the user's runtime folder;
// Windows: a named mutex in the user's session) and leaves its process id and folder beside it, so
// that a second one can say which relay runs. One implementation per platform
// (platform/instance_lock_linux.cpp, platform/instance_lock_windows.cpp), chosen by the build.

#include <filesystem>
#include <memory>
#include <string>

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

struct InstanceClaim {
  // Held until destroyed; null when another relay holds the lock, or the lock could not be made.
  std::unique_ptr<InstanceLock> lock;
  // Without a lock: the message that says why, in plain words.
  std::string message;
  // Without a lock: true when another relay runs; false when the lock itself failed, in which case
  // the relay goes on unguarded.
  bool taken_by_another = false;
};

// Tries to take this user's lock for a relay that runs in `folder`.
InstanceClaim claim_instance(const std::filesystem::path& folder);
