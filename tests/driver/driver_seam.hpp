#pragma once
// What the driver's tests read inside the driver: the state it carries, and whether its echo watch
// counts the pad as echoing.

#include "driver/controller_driver.hpp"
#include "driver/echo_watch.hpp"

template <>
struct TestSeam<ControllerDriver> {
  static const PadState& wanted_state(const ControllerDriver& driver) { return driver.wanted_; }
};

template <>
struct TestSeam<EchoWatch> {
  static bool echoing(const EchoWatch& watch) { return watch.echoes_ == EchoWatch::Echoes::Yes; }
};
