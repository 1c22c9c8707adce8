/*
 * Builds the status line's text from a StatusView. format_status appends the fields in a fixed
 * order, and stateless helpers word one field each. StatusThrottle compares the finished text with
 * the last one drawn, so a change that is rounded away or left out here causes no redraw.
 */
#include "console/status_format.hpp"

#include <cmath>
#include <cstdio>

namespace {

const char* effect_name(TriggerEffect effect) {
  switch (effect) {
    case TriggerEffect::Off:
      return "off";
    case TriggerEffect::Rigid:
      return "rigid";
    case TriggerEffect::RigidAB:
      return "rigid A-B";
    case TriggerEffect::Pulse:
      return "pulse";
    case TriggerEffect::PulseA:
      return "pulse A";
    case TriggerEffect::PulseB:
      return "pulse B";
  }
  return "?";
}

const char* pad_name(PadLink pad) {
  switch (pad) {
    case PadLink::Usb:
      return "pad USB";
    case PadLink::Bluetooth:
      return "pad Bluetooth";
    // None shares the fallback below with values that match no enumerator.
    case PadLink::None:
      break;
    case PadLink::Reconnecting:
      return "pad reconnecting";
  }
  return "pad ?";
}

// The effect and its forces up to the last one that is set: trailing zero slots say nothing.
std::string trigger_text(const TriggerState& trigger) {
  std::string text = effect_name(trigger.effect);
  if (trigger.effect == TriggerEffect::Off) return text;
  // Forces 0, 4, 0, 0 leave `used` at 2 and print " 0/4": a zero before the last set force stays,
  // so positions remain readable. All zeros leave the name alone.
  std::size_t used = trigger.forces.size();
  while (used > 0 && trigger.forces[used - 1] == 0) --used;
  for (std::size_t slot = 0; slot < used; ++slot) {
    text += slot == 0 ? ' ' : '/';
    text += std::to_string(static_cast<int>(trigger.forces[slot]));
  }
  return text;
}

std::string color_text(const Color& color) {
  return std::to_string(color.red) + "," + std::to_string(color.green) + "," +
         std::to_string(color.blue);
}

std::string battery_text(const PadBattery& battery) {
  // A full pad returns before its percentage is read.
  if (battery.charge == PadCharge::Full) return " | battery full";
  std::string text = " | battery " + std::to_string(battery.percent) + "%";
  if (battery.charge == PadCharge::Charging) text += " charging";
  return text;
}

std::string pulse_text(double rate) {
  char buffer[32];
  // snprintf cuts the text to the buffer, terminator included.
  std::snprintf(buffer, sizeof buffer, " pulsing %.2f Hz", pulse_hertz(rate));
  return buffer;
}

}  // namespace

std::string format_status(const StatusView& view) {
  std::string text = view.game_live ? "game live" : "waiting for the game";
  text += " | ";
  text += pad_name(view.pad);
  // battery_text brings its own separator, so a missing battery leaves no empty field.
  if (view.battery) text += battery_text(*view.battery);
  text += " | L ";
  text += trigger_text(view.left);
  text += " | R ";
  text += trigger_text(view.right);
  text += " | light ";
  if (!view.light_bar) return text + "-";
  text += color_text(view.light_bar->full());
  // A rate of zero adds nothing after the colour.
  if (view.light_bar->rate > 0.0) text += pulse_text(view.light_bar->rate);
  return text;
}
