// The portable Linux relay's transport: the kernel's hidraw nodes, opened and read directly, as
// hidapi's hidraw backend does, without the libudev that backend needs (no static one exists).

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "driver/hid_listing.hpp"
#include "driver/hid_system.hpp"
#include "driver/system_transport.hpp"

namespace {

class HidrawDevice final : public HidDevice {
 public:
  explicit HidrawDevice(int fd) : fd_(fd) {}
  ~HidrawDevice() override { ::close(fd_); }
  HidrawDevice(const HidrawDevice&) = delete;
  HidrawDevice& operator=(const HidrawDevice&) = delete;

  // hidraw takes a report whole or fails it (ENODEV once the pad is gone).
  bool write(std::span<const std::uint8_t> report) override {
    ssize_t written = 0;
    do {
      written = ::write(fd_, report.data(), report.size());
    } while (written < 0 && errno == EINTR);
    return written > 0;
  }

  bool read_feature(std::span<std::uint8_t> buffer) override {
    return ::ioctl(fd_, HIDIOCGFEATURE(buffer.size()), buffer.data()) >= 0;
  }

  // A node the kernel removed polls as hung up and in error; an interrupted wait is a wait in
  // which no report came (the loop looks at the interrupt itself).
  std::optional<std::size_t> read_input(std::span<std::uint8_t> buffer,
                                        std::chrono::milliseconds wait) override {
    pollfd ready{fd_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled < 0) return errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
    if (polled == 0) return 0;
    if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return std::nullopt;
    const ssize_t read = ::read(fd_, buffer.data(), buffer.size());
    if (read >= 0) return static_cast<std::size_t>(read);
    if (errno == EAGAIN || errno == EINTR) return 0;
    return std::nullopt;
  }

 private:
  int fd_;
};

class HidrawTransport final : public HidTransport {
 public:
  std::vector<HidDeviceInfo> enumerate(std::uint16_t vendor_id) override {
    return list_hid_interfaces(vendor_id);
  }

  // The node's permissions say whether this user may open it: the kernel answers EACCES, or EPERM
  // where a security module refuses.
  HidOpenResult open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) return {std::make_unique<HidrawDevice>(fd), {}};
    const int error = errno;
    HidOpenFailure failure;
    failure.reason = error == EACCES || error == EPERM ? HidOpenFailure::Reason::AccessDenied
                                                       : HidOpenFailure::Reason::Failed;
    failure.detail = std::strerror(error);
    return {nullptr, std::move(failure)};
  }

  std::vector<PadHolder> other_holders(const std::string& path) override {
    return ::other_holders(path);
  }
  bool held_exclusively(const std::string& path) override { return ::held_exclusively(path); }
  std::string device_hiding_driver() override { return ::device_hiding_driver(); }
};

}  // namespace

// Nothing to start: the nodes are the kernel's.
std::unique_ptr<HidTransport> make_system_transport() {
  return std::make_unique<HidrawTransport>();
}
