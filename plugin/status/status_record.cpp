/*
 * Builds the shared record on first call, then returns the same one.
 */
#include "status/status_record.hpp"

namespace hapticfeed {

StatusRecord& statusRecord() {
  static StatusRecord record;
  return record;
}

}  // namespace hapticfeed
