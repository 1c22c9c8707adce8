/*
 * Joins the folder's and the user's claims into one: a lock that another relay holds refuses the
 * claim, while one that merely failed adds its message.
 */
#include "platform/instance_lock.hpp"

#include <utility>

namespace {

class BothLocks final : public InstanceLock {
 public:
  BothLocks(std::unique_ptr<InstanceLock> folder, std::unique_ptr<InstanceLock> user)
      : folder_(std::move(folder)), user_(std::move(user)) {}

 private:
  std::unique_ptr<InstanceLock> folder_;
  std::unique_ptr<InstanceLock> user_;
};

}  // namespace

std::string already_running_text(const std::string& holder) {
  return "another padrelay is already running" + (holder.empty() ? "" : " (" + holder + ")") +
         "; only one can drive the pad, so this one stops. Stop the other one first.";
}

InstanceClaim claim_instance(const std::filesystem::path& folder) {
  InstanceClaim here = claim_folder_instance(folder);
  if (here.taken_by_another) return here;
  InstanceClaim user = claim_user_instance(folder);
  // Returning destroys `here` and so releases the folder's lock: a refused relay keeps neither.
  if (user.taken_by_another) return user;
  std::string message = here.message;
  if (!user.message.empty()) message += (message.empty() ? "" : "; ") + user.message;
  std::unique_ptr<InstanceLock> lock;
  // One lock is enough, so BothLocks may hold a null beside it; the result is null only when both
  // failed.
  if (here.lock || user.lock) {
    lock = std::make_unique<BothLocks>(std::move(here.lock), std::move(user.lock));
  }
  return InstanceClaim{std::move(lock), std::move(message), false};
}
