#include <unistd.h>

#include <cerrno>

#include "driver/hid_platform.hpp"

// hidapi does not say why an open failed other than in text; the hidraw node's permissions do.
// Without the udev rule the nodes belong to root.
bool access_denied(const std::string& path) {
  return ::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}
