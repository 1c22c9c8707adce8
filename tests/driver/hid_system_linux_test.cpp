#include "driver/hid_system_linux.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A proc tree of its own, in a fresh temporary folder: PID/comm, and PID/fd/N links whose targets
// need not exist (read_symlink reads the link, as on /proc).
class FakeProc {
 public:
  // Canonical, as the kernel writes the links of a process's open files.
  FakeProc() {
    std::string pattern = (fs::temp_directory_path() / "hid-proc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(pattern);
  }
  ~FakeProc() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FakeProc(const FakeProc&) = delete;
  FakeProc& operator=(const FakeProc&) = delete;

  void process(const std::string& pid, const std::string& comm,
               const std::vector<std::string>& open_files) {
    const fs::path dir = root_ / pid;
    fs::create_directories(dir / "fd");
    if (!comm.empty()) std::ofstream(dir / "comm") << comm << '\n';
    for (std::size_t fd = 0; fd < open_files.size(); ++fd) {
      fs::create_symlink(open_files[fd], dir / "fd" / std::to_string(fd));
    }
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// A sysfs of its own, laid out as the kernel lays out the hidraw class: class/hidraw/hidrawN links
// to the node's folder under its HID device (HIDDEV/hidraw/hidrawN), whose `device` link leads back
// up to HIDDEV; HIDDEV sits in the folder of what carries it (a USB interface with its
// bInterfaceNumber, a Bluetooth link, uhid).
class FakeSysfs {
 public:
  FakeSysfs() {
    std::string pattern = (fs::temp_directory_path() / "hid-sysfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = fs::canonical(pattern);
    fs::create_directories(class_dir());
  }
  ~FakeSysfs() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  // A node `name` of a HID device `hid_device` under `parent` (relative to devices/), with
  // `uevent` as its text; `interface` is written as the parent's bInterfaceNumber unless empty.
  void node(const std::string& name, const std::string& parent, const std::string& hid_device,
            const std::string& uevent, const std::string& interface = "") {
    const fs::path carrier = root_ / "devices" / parent;
    const fs::path device = carrier / hid_device;
    const fs::path folder = device / "hidraw" / name;
    fs::create_directories(folder);
    fs::create_directory_symlink("../..", folder / "device");
    std::ofstream(device / "uevent") << uevent;
    if (!interface.empty()) std::ofstream(carrier / "bInterfaceNumber") << interface << '\n';
    fs::create_directory_symlink(folder, class_dir() / name);
  }
  // A listed node whose device is gone: its link leads nowhere.
  void dangling(const std::string& name) {
    fs::create_directory_symlink(root_ / "devices" / "gone" / name, class_dir() / name);
  }
  fs::path class_dir() const { return root_ / "class" / "hidraw"; }

 private:
  fs::path root_;
};

std::vector<std::string> described(const std::vector<HidDeviceInfo>& interfaces) {
  std::vector<std::string> lines;
  for (const HidDeviceInfo& info : interfaces) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", info.vendor_id, info.product_id);
    const char* bus = info.bus == HidBus::Usb         ? "usb"
                      : info.bus == HidBus::Bluetooth ? "bluetooth"
                                                      : "other";
    lines.push_back(info.path + " " + ids + " " + bus + " interface " +
                    std::to_string(info.interface_number));
  }
  return lines;
}

std::string uevent(const std::string& hid_id) {
  return "DRIVER=playstation\nHID_ID=" + hid_id +
         "\nHID_NAME=Sony Interactive Entertainment Wireless Controller\nHID_UNIQ=\n";
}

TEST(HidrawInterfaces, ListsTheVendorsNodesWithBusAndInterface) {
  FakeSysfs sysfs;
  const std::string usb = "pci0000:00/usb1/1-1/";
  sysfs.node("hidraw10", usb + "1-1:1.3", "0003:054C:0CE6.000A", uevent("0003:0000054C:00000CE6"),
             "03");
  sysfs.node("hidraw2", "bluetooth/hci0/hci0:256", "0005:054C:0DF2.0002",
             uevent("0005:0000054C:00000DF2"));
  sysfs.node("hidraw1", "pci0000:00/usb1/1-2/1-2:1.0", "0003:046D:C52B.0001",
             uevent("0003:0000046D:0000C52B"), "00");  // a keyboard
  sysfs.node("hidraw3", "virtual/misc/uhid", "0003:054C:0CE6.0003",
             uevent("0003:0000054C:00000CE6"));  // uhid: no USB interface above it
  sysfs.node("hidraw6", usb + "1-1:1.0", "0003:054C:0CE6.0006", uevent("0003:0000054C:00000CE6"),
             "00");
  sysfs.node("hidraw4", "virtual/misc/uhid", "0003:054C:0CE6.0004", "DRIVER=playstation\n");
  sysfs.node("hidraw7", usb + "1-1:1.7", "0003:054C:0CE6.0007", uevent("0003:0000054C:00000CE6"),
             "zz");
  sysfs.dangling("hidraw5");
  sysfs.node("hidrawx", "virtual/misc/uhid", "0003:054C:0CE6.0008",
             uevent("0003:0000054C:00000CE6"));
  fs::create_directories(sysfs.class_dir() / "other");

  EXPECT_EQ(described(hidraw_interfaces(sysfs.class_dir(), "/dev", 0x054C)),
            (std::vector<std::string>{
                "/dev/hidraw2 054c:0df2 bluetooth interface -1",
                "/dev/hidraw3 054c:0ce6 usb interface -1",
                "/dev/hidraw6 054c:0ce6 usb interface 0",
                "/dev/hidraw7 054c:0ce6 usb interface -1",
                "/dev/hidraw10 054c:0ce6 usb interface 3",
            }));
  EXPECT_EQ(described(hidraw_interfaces(sysfs.class_dir(), "/dev", 0x046D)),
            (std::vector<std::string>{"/dev/hidraw1 046d:c52b usb interface 0"}));
  EXPECT_TRUE(hidraw_interfaces(sysfs.class_dir(), "/dev", 0x1234).empty());
  EXPECT_TRUE(hidraw_interfaces(sysfs.class_dir() / "missing", "/dev", 0x054C).empty());
}

TEST(HidrawInterfaces, HidIdOfTheUevent) {
  struct Case {
    const char* uevent;
    std::optional<HidId> id;
  };
  const std::vector<Case> cases = {
      {"HID_ID=0003:0000054C:00000CE6\n", HidId{HidBus::Usb, 0x054C, 0x0CE6}},
      {"A=1\nHID_ID=0005:0000054c:00000df2", HidId{HidBus::Bluetooth, 0x054C, 0x0DF2}},
      {"HID_ID=0018:00000001:0000FFFF\n", HidId{HidBus::Other, 0x0001, 0xFFFF}},
      {"HID_ID=0003:0001054C:00000CE6\n", std::nullopt},  // no 16-bit vendor
      {"HID_ID=0003:0000054C:00010CE6\n", std::nullopt},  // no 16-bit product
      {"HID_ID=0003:0000054C\n", std::nullopt},
      {"HID_ID=0003:0000054C:\n", std::nullopt},
      {"HID_ID=0003:0000054C:00000CE6:1\n", std::nullopt},
      {"HID_ID=0003:0000054C:00000CE6 \n", std::nullopt},
      {"HID_ID=0003::00000CE6\n", std::nullopt},
      {"HID_NAME=HID_ID=0003:0000054C:00000CE6\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uevent);
    const std::optional<HidId> id = hid_id_in_uevent(c.uevent);
    ASSERT_EQ(id.has_value(), c.id.has_value());
    if (!id) continue;
    EXPECT_EQ(id->bus, c.id->bus);
    EXPECT_EQ(id->vendor_id, c.id->vendor_id);
    EXPECT_EQ(id->product_id, c.id->product_id);
  }
}

TEST(ProcessesHolding, FindsTheProcessesWithTheNodeOpen) {
  FakeProc proc;
  proc.process("1234", "steam", {"/dev/null", "socket:[991]", "/dev/hidraw3"});
  proc.process("77", "ds-remap", {"/dev/hidraw3", "/dev/hidraw3"});
  proc.process("500", "padrelay", {"/dev/hidraw3"});             // the looker itself
  proc.process("600", "obs", {"/dev/hidraw30", "/dev/hidraw"});  // other nodes
  proc.process("601", "stale", {"/dev/hidraw3 (deleted)"});      // held until the pad went
  proc.process("602", "", {"/dev/hidraw3"});                     // comm gone meanwhile
  proc.process("self", "padrelay", {"/dev/hidraw3"});            // not a process folder
  proc.process("12ab", "x", {"/dev/hidraw3"});
  fs::create_directories(proc.root() / "603");  // no fd folder to read

  EXPECT_EQ(processes_holding(proc.root(), "/dev/hidraw3", 500),
            (std::vector<PadHolder>{
                {77, "ds-remap"}, {601, "stale"}, {602, "unnamed process"}, {1234, "steam"}}));
  EXPECT_EQ(processes_holding(proc.root(), "/dev/hidraw30", 500),
            (std::vector<PadHolder>{{600, "obs"}}));
  EXPECT_TRUE(processes_holding(proc.root(), "/dev/hidraw4", 500).empty());
  EXPECT_TRUE(processes_holding(proc.root() / "missing", "/dev/hidraw3", 500).empty());
}

// The real /proc: this test process holding a file of its own is found, unless it is the looker.
TEST(ProcessesHolding, ReadsTheSystemsProc) {
  FakeProc folder;
  const fs::path held = folder.root() / "node";
  std::FILE* file = std::fopen(held.c_str(), "w");
  ASSERT_NE(file, nullptr);
  const int self = static_cast<int>(::getpid());
  const auto found = processes_holding("/proc", held.string(), 0);
  const auto looked_by_self = processes_holding("/proc", held.string(), self);
  std::fclose(file);

  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].pid, self);
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(found[0].name, name);
  EXPECT_TRUE(looked_by_self.empty());
}

}  // namespace
