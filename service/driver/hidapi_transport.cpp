#include "driver/system_transport.hpp"

#include <hidapi.h>

#include <string>
#include <utility>

#include "driver/hid_listing.hpp"
#include "driver/hid_system.hpp"

namespace {

// hidapi reports errors as wide strings; the log is narrow. Anything outside ASCII becomes '?'.
std::string narrow(const wchar_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (; *text != L'\0'; ++text) {
    out += (*text > 0 && *text < 0x80) ? static_cast<char>(*text) : '?';
  }
  return out;
}

class HidapiDevice final : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  // A HID report goes whole or not at all, and the stacks count it differently: Windows counts the
  // report id in (and hidapi's backend the padding up to the length the descriptor declares),
  // Wine's hidclass one byte less than written. Any count above zero is a report sent.
  bool write(std::span<const std::uint8_t> report) override {
    return hid_write(device_, report.data(), report.size()) > 0;
  }

  bool read_feature(std::span<std::uint8_t> buffer) override {
    return hid_get_feature_report(device_, buffer.data(), buffer.size()) >= 0;
  }

  std::optional<std::size_t> read_input(std::span<std::uint8_t> buffer,
                                        std::chrono::milliseconds wait) override {
    const int read =
        hid_read_timeout(device_, buffer.data(), buffer.size(), static_cast<int>(wait.count()));
    if (read < 0) return std::nullopt;
    return static_cast<std::size_t>(read);
  }

 private:
  hid_device* device_;
};

class HidapiTransport final : public HidTransport {
 public:
  HidapiTransport() {
    if (hid_init() != 0) {
      throw HidStartError("hidapi could not start: " + narrow(hid_error(nullptr)),
                          hidapi_start_advice());
    }
  }
  ~HidapiTransport() override { hid_exit(); }
  HidapiTransport(const HidapiTransport&) = delete;
  HidapiTransport& operator=(const HidapiTransport&) = delete;

  std::vector<HidDeviceInfo> enumerate(std::uint16_t vendor_id) override {
    return list_hid_interfaces(vendor_id);
  }

  HidOpenResult open(const std::string& path) override {
    hid_device* device = hid_open_path(path.c_str());
    if (device != nullptr) return {std::make_unique<HidapiDevice>(device), {}};
    HidOpenFailure failure;
    failure.reason =
        access_denied(path) ? HidOpenFailure::Reason::AccessDenied : HidOpenFailure::Reason::Failed;
    failure.detail = narrow(hid_error(nullptr));
    return {nullptr, std::move(failure)};
  }

  std::vector<PadHolder> other_holders(const std::string& path) override {
    return ::other_holders(path);
  }
  bool held_exclusively(const std::string& path) override { return ::held_exclusively(path); }
  std::string device_hiding_driver() override { return ::device_hiding_driver(); }
};

}  // namespace

std::unique_ptr<HidTransport> make_system_transport() {
  return std::make_unique<HidapiTransport>();
}
