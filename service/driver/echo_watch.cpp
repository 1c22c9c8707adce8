#include "driver/echo_watch.hpp"

#include <cstdint>
#include <utility>

namespace {

// The next stamp after `stamp`: they count up, wrapping past 0, which is other programs'.
std::uint32_t after(std::uint32_t stamp) {
  return stamp == UINT32_MAX ? 1 : stamp + 1;
}

}  // namespace

EchoWatch::EchoWatch(std::uint32_t seed) : first_(after(seed)), next_(seed) {}

std::uint32_t EchoWatch::stamp(const std::optional<Triggers>& triggers) {
  next_ = after(next_);
  stamped_ = true;
  if (triggers) {
    triggers_stamp_ = next_;
    triggers_ = triggers;
    foreign_since_triggers_ = false;
  }
  wrote_since_look_ = true;
  return next_;
}

// Stamps count up from first_ to next_, modulo 2^32: an echo within that run is one of them.
bool EchoWatch::own(std::uint32_t echo) const {
  return echo != 0 && stamped_ &&
         static_cast<std::uint32_t>(echo - first_) <= static_cast<std::uint32_t>(next_ - first_);
}

bool EchoWatch::since_triggers(std::uint32_t echo) const {
  return triggers_ && own(echo) &&
         static_cast<std::uint32_t>(echo - triggers_stamp_) <=
             static_cast<std::uint32_t>(next_ - triggers_stamp_);
}

EchoWatch::Seen EchoWatch::look(const std::optional<dualsense::PadReport>& report,
                                const Triggers& sent) {
  const bool wrote = std::exchange(wrote_since_look_, false);
  if (echoes_ == Echoes::No) return {};
  if (echoes_ == Echoes::Unknown) {
    if (report && own(report->echo)) {
      echoes_ = Echoes::Yes;
    } else {
      if (wrote) ++silent_looks_;
      if (silent_looks_ < kSilentLooks) return {};
      echoes_ = Echoes::No;
      return {{}, true};
    }
  }
  if (!report) return {};

  const bool foreign = !own(report->echo);
  // Another program wrote after padrelay set its triggers: what the pad reports for them may be
  // that program's, even behind a later report of padrelay's that left the triggers alone.
  if (foreign) foreign_since_triggers_ = true;
  const bool since = since_triggers(report->echo);
  // The last report the pad took is padrelay's and came after the one that set the triggers
  // padrelay has on them now, with no other program's between: what the pad reports for them is
  // padrelay's own state's.
  if (since && triggers_ == sent && !foreign_since_triggers_) {
    learned_ = Learned{sent, report->trigger_effect_classes};
  }
  // Other classes than learned tell a change whoever wrote last, but not in a report of padrelay's
  // older than its triggers: the pad's queue can hold those for most of a second.
  const bool triggers_differ = (foreign || since) && learned_ && learned_->triggers == sent &&
                               learned_->classes != report->trigger_effect_classes;
  const bool news = foreign && (!last_foreign_ || wrote || report->echo != last_foreign_echo_ ||
                                report->trigger_effect_classes != last_foreign_classes_);
  last_foreign_ = foreign;
  last_foreign_echo_ = report->echo;
  last_foreign_classes_ = report->trigger_effect_classes;
  return {{foreign, news, triggers_differ}, false};
}
