/*
 * Picks the DualSense pads out of the HID list, sorts them by preference and tries each until one
 * opens with a known link. A failed try does not end the search: its kind is noted, and the facts
 * for the log are put together only once every candidate has failed. On success the open device
 * moves to the caller, while one whose link stays untold is destroyed before the next try.
 */
#include "driver/pad_opening.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "driver/dualsense_reports.hpp"

namespace {

struct Candidate {
  std::string path;
  std::optional<PadLink> link;  // nothing: the system names no bus, the pad is asked once open
};

bool is_dualsense(const HidDeviceInfo& info) {
  return info.vendor_id == dualsense::kVendorId &&
         (info.product_id == dualsense::kProductDualSense ||
          info.product_id == dualsense::kProductDualSenseEdge);
}

// USB pads first: the cable is the steadier link when a pad is both plugged in and paired. Pads on
// an unnamed bus come between: their link is known only once they are open.
std::vector<Candidate> find_pads(HidTransport& transport) {
  std::vector<Candidate> pads;
  for (const HidDeviceInfo& info : transport.enumerate(dualsense::kVendorId)) {
    if (!is_dualsense(info)) continue;
    if (const auto link = link_of(info)) {
      pads.push_back({info.path, *link});
    } else if (info.bus == HidBus::Unknown) {
      // link_of() also gives nothing for a USB interface that is not the pad's controller
      // interface; checking for Unknown keeps those out of the list.
      pads.push_back({info.path, std::nullopt});
    }
  }
  const auto rank = [](const Candidate& pad) {
    if (!pad.link) return 1;
    return *pad.link == PadLink::Usb ? 0 : 2;
  };
  // Stable, so pads of equal rank keep the order the system listed them in: Bluetooth A, USB B,
  // USB C becomes B, C, A.
  std::stable_sort(pads.begin(), pads.end(),
                   [&](const Candidate& a, const Candidate& b) { return rank(a) < rank(b); });
  return pads;
}

}  // namespace

std::optional<OpenedPad> open_pad(HidTransport& transport, PadTroubleFacts* why) {
  const std::vector<Candidate> pads = find_pads(transport);
  if (pads.empty()) {
    if (why) *why = {PadTrouble::NotFound, false, transport.device_hiding_driver(), {}, {}, {}};
    return std::nullopt;
  }
  std::optional<std::string> denied_path;
  std::optional<std::pair<std::string, HidOpenFailure>> failed;
  bool link_untold = false;
  for (const Candidate& pad : pads) {
    HidOpenResult result = transport.open(pad.path);
    if (!result.device) {
      if (result.failure.reason == HidOpenFailure::Reason::AccessDenied) {
        // Only the first failure of each kind is kept, which is that of the most preferred pad.
        if (!denied_path) denied_path = pad.path;
      } else if (!failed) {
        failed.emplace(pad.path, std::move(result.failure));
      }
      continue;
    }
    const std::optional<PadLink> link = pad.link ? pad.link : link_told_by_pad(*result.device);
    if (!link) {
      link_untold = true;
      continue;
    }
    if (*link == PadLink::Bluetooth) {
      for (const dualsense::FeatureReport& feature : dualsense::kFullModeFeatureReports) {
        std::vector<std::uint8_t> buffer(feature.length);
        // The first byte names the report to read. What comes back is dropped, since the read
        // itself is what matters.
        buffer[0] = feature.id;
        (void)result.device->read_feature(buffer);
      }
    }
    return OpenedPad{std::move(result.device), pad.path, *link};
  }
  if (!why) return std::nullopt;
  // A refused device outranks the other failures, even when another pad failed differently; an
  // untold link is reported only when no open failed.
  if (denied_path) {
    *why = {PadTrouble::AccessDenied, false, {}, {}, *denied_path, {}};
  } else if (link_untold && !failed) {
    *why = {PadTrouble::LinkUntold, false, {}, {}, {}, {}};
  } else {
    const std::string& path = failed ? failed->first : pads.front().path;
    *why = {PadTrouble::NotOpened,
            transport.held_exclusively(path),
            transport.device_hiding_driver(),
            {},
            {},
            failed ? failed->second.detail : std::string{}};
  }
  return std::nullopt;
}
