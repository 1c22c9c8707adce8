#pragma once
// Finding and opening a DualSense: the steps an open and a return after a loss share, up to a
// device ready for its first report.

#include <memory>
#include <optional>
#include <string>

#include "driver/hid_transport.hpp"
#include "driver/log_sentences.hpp"
#include "driver/pad_link.hpp"

struct OpenedPad {
  std::unique_ptr<HidDevice> device;
  std::string path;
  PadLink link = PadLink::Usb;  // Usb or Bluetooth
};

// Opens the first DualSense or DualSense Edge that will open, USB before Bluetooth, and readies it
// for effects: over Bluetooth, reading the feature reports puts the pad in full mode (failures do
// no harm: the first output report does the same). On failure `why`, where given, gets the facts
// for pad_trouble_text(); a reconnect attempt, once a second while the pad is away, passes none and
// so asks the system nothing more.
std::optional<OpenedPad> open_pad(HidTransport& transport, PadTroubleFacts* why);
