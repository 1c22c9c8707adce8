#pragma once
// One relay per user and one per game folder: two relays would fight over the pad and write over
// each other's log and state file. The first relay holds two locks for its whole life and leaves
// who it is beside each, so that a second one can say which relay runs:
// - the user's (Linux: a lock file in the user's runtime folder; Windows: a named mutex in the
//   user's session), for relays in different folders;
// - the folder's: a byte of padrelay.lock in the folder the relay runs in, locked so that the
// native
//   relay and padrelay.exe under Wine or Proton exclude each other. Wine implements LockFileEx with
//   fcntl record locks on the file's Unix descriptor in its server; the native relay takes an open
//   file description lock, which conflicts with those (flock() would not). The user's locks of the
//   two worlds never meet: Wine's mutexes live in its server, and the prefix has a user of its own.
// The platform's side is one file per platform (platform/instance_lock_linux.cpp,
// platform/instance_lock_windows.cpp), chosen by the build; platform/instance_lock.cpp joins them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

struct InstanceClaim {
  // Held until destroyed; null when another relay holds a lock, or no lock could be made.
  std::unique_ptr<InstanceLock> lock;
  // Why a lock is missing, in plain words (also beside the one lock that could be made).
  std::string message;
  // True when another relay runs; false when a lock itself failed, in which case the relay goes on
  // guarded by the other lock, or unguarded.
  bool taken_by_another = false;
};

// Tries to take both locks for a relay that runs in `folder`, the folder's first. Taken by another
// when either is; a lock that cannot be made leaves the relay guarded by the other only.
InstanceClaim claim_instance(const std::filesystem::path& folder);

// The platform's two locks, each as above.
InstanceClaim claim_user_instance(const std::filesystem::path& folder);
InstanceClaim claim_folder_instance(const std::filesystem::path& folder);

// The lock file's name, in the relay's folder; its text says who holds it, in the words of the
// message "another padrelay is already running (...)".
inline constexpr char kFolderLockName[] = "padrelay.lock";
// The byte that both worlds lock: apart from the holder's text, which the other world reads while
// it is locked (Windows' locks also bar reads and writes of the range they cover).
inline constexpr std::uint64_t kFolderLockByte = 1 << 20;

// The message of a relay that leaves because another holds a lock; `holder` is what the holder left
// ("" unknown).
std::string already_running_text(const std::string& holder);
