#include "driver/echo_watch.hpp"

#include <algorithm>
#include <utility>

EchoWatch::EchoWatch(std::uint32_t seed) : next_(seed) {}

std::uint32_t EchoWatch::stamp(const std::optional<Triggers>& triggers) {
  if (++next_ == 0) ++next_;
  newest_ = (newest_ + 1) % recent_.size();
  recent_[newest_] = {next_, triggers};
  wrote_since_look_ = true;
  return next_;
}

const EchoWatch::Sent* EchoWatch::own(std::uint32_t echo) const {
  if (echo == 0) return nullptr;
  const auto found = std::find_if(recent_.begin(), recent_.end(),
                                  [echo](const Sent& sent) { return sent.stamp == echo; });
  return found == recent_.end() ? nullptr : &*found;
}

EchoWatch::Seen EchoWatch::look(const std::optional<dualsense::PadReport>& report,
                                const Triggers& sent, bool colour_set) {
  const bool wrote = std::exchange(wrote_since_look_, false);
  if (off_) return {};
  if (!echoing_) {
    if (report && own(report->echo)) {
      echoing_ = true;
    } else {
      if (wrote) ++silent_looks_;
      if (silent_looks_ < kSilentLooks) return {};
      off_ = true;
      return {{}, true};
    }
  }
  if (!report) return {};

  // The last report the pad took is padrelay's and set the triggers padrelay has on them now: what
  // the pad reports for them is padrelay's own state's.
  const Sent* mine = own(report->echo);
  if (mine && mine->triggers == sent) learned_ = Learned{sent, report->trigger_effect_classes};
  const bool foreign = mine == nullptr;
  const bool triggers_differ = foreign && learned_ && learned_->triggers == sent &&
                               learned_->classes != report->trigger_effect_classes;
  const bool news = foreign && (!last_foreign_ || wrote || report->echo != last_foreign_echo_ ||
                                report->trigger_effect_classes != last_foreign_classes_);
  last_foreign_ = foreign;
  last_foreign_echo_ = report->echo;
  last_foreign_classes_ = report->trigger_effect_classes;
  return {{foreign && (colour_set || triggers_differ), news, triggers_differ}, false};
}
