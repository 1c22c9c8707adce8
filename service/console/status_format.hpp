#pragma once
// The text of padrelay's live status line: what the game feeds, the pad's link and battery, both
// triggers' effects and the light bar.

#include <optional>
#include <string>

#include "driver/controller.hpp"
#include "driver/pad_battery.hpp"
#include "driver/pad_state.hpp"
#include "effects/light_bar.hpp"

struct StatusView {
  bool game_live = false;  // the status file changed lately
  PadLink pad = PadLink::Usb;
  TriggerState left;
  TriggerState right;
  std::optional<LightBarLook> light_bar;  // nothing until the relay first sets it
  std::optional<PadBattery> battery;      // nothing until the pad reports it
};

// One line, without a line end; the caller cuts it to the console's width.
std::string format_status(const StatusView& view);
