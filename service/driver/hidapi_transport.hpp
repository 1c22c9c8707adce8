#pragma once
// The production HID transport over hidapi (hidraw backend on Linux, hid.c on Windows), listing the
// devices as hid_listing.hpp says.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "driver/hid_transport.hpp"

// hidapi could not start at all, so no pad can be reached: under Wine 8 the system lacks functions
// hidapi's Windows backend needs. A retry meets the same until the system changes.
class HidStartError : public std::runtime_error {
 public:
  HidStartError(const std::string& what, std::string advice)
      : std::runtime_error(what), advice_(std::move(advice)) {}
  // What the player can do about it, in plain words.
  const std::string& advice() const { return advice_; }

 private:
  std::string advice_;
};

// Initialises hidapi; throws HidStartError when that fails.
std::unique_ptr<HidTransport> make_hidapi_transport();
