#pragma once
// The production HID transport, one source file per way, chosen by the build: hidapi
// (hidapi_transport.cpp: the Debian build over its hidraw backend, and Windows over hid.c), or the
// kernel's hidraw nodes and sysfs directly (hidraw_transport.cpp: the portable Linux relay, which
// can load no library). Each lists the devices as hid_listing.hpp says.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "driver/hid_transport.hpp"

// The transport could not start at all, so no pad can be reached: under Wine 8 the system lacks
// functions hidapi's Windows backend needs. A retry meets the same until the system changes.
class HidStartError : public std::runtime_error {
 public:
  HidStartError(const std::string& what, std::string advice)
      : std::runtime_error(what), advice_(std::move(advice)) {}
  // What the player can do about it, in plain words.
  const std::string& advice() const { return advice_; }

 private:
  std::string advice_;
};

// Starts the transport; throws HidStartError when that fails.
std::unique_ptr<HidTransport> make_system_transport();
