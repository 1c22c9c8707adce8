// The packages as a player or a system receives them: the .deb looked at with dpkg-deb, the
// Windows zip opened, its import table read, its padrelay.exe started under Wine and its portable
// Linux padrelay's ELF headers read.

#include <elf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "sim_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using simtest::read_file;

const fs::path kSource = SOURCE_DIR;
const fs::path kDeb = fs::path(DEB_DIR) / "padrelay_1.0.0_amd64.deb";

std::string run(const std::vector<std::string>& argv, const fs::path& folder) {
  const auto result = simtest::run_process(argv, folder);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

// A binary that was not stripped holds a symbol table (ELF ".symtab") or debug sections (".debug_",
// named in the COFF string table of a Windows binary); the section names are in the file's bytes.
bool holds_symbols(const fs::path& binary) {
  const std::string bytes = read_file(binary);
  return bytes.find(".symtab") != std::string::npos || bytes.find(".debug_") != std::string::npos;
}

// Every regular file under `root`, as relative paths with "/".
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
  }
  return files;
}

TEST(LinuxPackage, HoldsTheRelayItsUdevRuleAndManual) {
  if (std::string(DPKG_DEB_PATH).empty()) GTEST_SKIP() << "no dpkg-deb";
  ASSERT_TRUE(fs::exists(kDeb)) << kDeb;
  const simtest::ScratchFolder scratch;

  const std::string info = run({DPKG_DEB_PATH, "-I", kDeb.string()}, scratch.path());
  for (const char* field : {"Package: padrelay", "Version: 1.0.0", "Architecture: amd64",
                            "Depends: libhidapi-hidraw0"}) {
    EXPECT_NE(info.find(field), std::string::npos) << field << " in\n" << info;
  }

  const std::string listing = run({DPKG_DEB_PATH, "-c", kDeb.string()}, scratch.path());
  EXPECT_NE(listing.find("-rwxr-xr-x"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("./etc/"), std::string::npos)
      << "udev rules from packages belong in /usr/lib\n"
      << listing;

  run({DPKG_DEB_PATH, "-x", kDeb.string(), "root"}, scratch.path());
  const fs::path root = scratch.path() / "root";
  EXPECT_EQ(files_under(root),
            (std::set<std::string>{"usr/bin/padrelay", "usr/lib/udev/rules.d/70-dualsense.rules",
                                   "usr/share/man/man1/padrelay.1"}));
  EXPECT_EQ(read_file(root / "usr/lib/udev/rules.d/70-dualsense.rules"),
            read_file(kSource / "packaging/linux/70-dualsense.rules"));
  EXPECT_TRUE((fs::status(root / "usr/bin/padrelay").permissions() & fs::perms::others_exec) !=
              fs::perms::none);
  // Shipped stripped; the build folder keeps its own for reading crash reports.
  EXPECT_FALSE(holds_symbols(root / "usr/bin/padrelay"));
  EXPECT_TRUE(holds_symbols(PADRELAY_PATH));
}

// The zip that the Windows build's `package` target made, unpacked in a scratch folder.
class WindowsPackage : public testing::Test {
 protected:
  void SetUp() override {
    const fs::path build = WINDOWS_BUILD_DIR;
    if (build.empty()) GTEST_SKIP() << "no Windows build given (HAPTIC_WINDOWS_BUILD_DIR)";
    const fs::path zip = build / "hapticfeed-padrelay-1.0.0-windows-x64.zip";
    ASSERT_TRUE(fs::exists(zip)) << zip << ": build the Windows preset's package target";
    run({CMAKE_PATH, "-E", "tar", "xf", zip.string()}, game());
  }
  fs::path game() const { return folder_.path(); }

  simtest::ScratchFolder folder_;
};

TEST_F(WindowsPackage, LaysOutTheGameFolder) {
  EXPECT_EQ(files_under(game()),
            (std::set<std::string>{"hapticfeed.asi", "README.txt", "DualSense/padrelay.exe",
                                   "DualSense/padrelay", "DualSense/Settings.ini",
                                   "DualSense/70-dualsense.rules", "Tallowmere/README.txt"}));
  EXPECT_EQ(read_file(game() / "DualSense/Settings.ini"),
            read_file(kSource / "packaging/windows/Settings.ini"));
  const std::string readme = read_file(game() / "README.txt");
  for (const char* topic : {"Install", "Run", "Settings", "Troubleshooting", "Steam Input",
                            "Bluetooth", "another program holds the pad", "padrelay.log"}) {
    EXPECT_NE(readme.find(topic), std::string::npos) << topic;
  }
}

TEST_F(WindowsPackage, ShipsStrippedBinariesAndTheBuildKeepsItsOwn) {
  const fs::path build = WINDOWS_BUILD_DIR;
  const struct {
    const char* shipped;
    const char* built;
  } binaries[] = {{"hapticfeed.asi", "plugin/hapticfeed.asi"},
                  {"DualSense/padrelay.exe", "service/padrelay.exe"},
                  {"DualSense/padrelay", "portable-relay/build/portable/padrelay"}};
  for (const auto& binary : binaries) {
    EXPECT_FALSE(holds_symbols(game() / binary.shipped)) << binary.shipped;
    EXPECT_TRUE(holds_symbols(build / binary.built)) << binary.built;
  }
}

TEST_F(WindowsPackage, PadrelayNeedsNoLibraryBesideIt) {
  if (std::string(OBJDUMP_PATH).empty()) GTEST_SKIP() << "no x86_64-w64-mingw32-objdump";
  const std::string dump =
      run({OBJDUMP_PATH, "-p", (game() / "DualSense/padrelay.exe").string()}, game());
  // Windows' own libraries only: no MinGW runtime, no hidapi.dll for the player to find.
  const std::regex dll_name(R"(DLL Name: (\S+))");
  const std::regex system_library(
      R"((KERNEL32|USER32|ADVAPI32|SETUPAPI|CFGMGR32|HID|ntdll|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll)",
      std::regex::icase);
  int libraries = 0;
  for (auto it = std::sregex_iterator(dump.begin(), dump.end(), dll_name);
       it != std::sregex_iterator(); ++it, ++libraries) {
    EXPECT_TRUE(std::regex_match((*it)[1].str(), system_library)) << (*it)[1];
  }
  EXPECT_GT(libraries, 0) << dump;
}

// What Wine runs as a Linux program for CreateProcessW, with nothing installed: an executable with
// its execute bit that is a fixed-address executable (ET_EXEC) with no interpreter (PT_INTERP),
// that is a static non-PIE. A static-pie (ET_DYN, no interpreter) Wine takes for a Windows module.
TEST_F(WindowsPackage, NativePadrelayIsAStaticProgramWineRuns) {
  const fs::path relay = game() / "DualSense/padrelay";
  EXPECT_NE(fs::status(relay).permissions() & fs::perms::owner_exec, fs::perms::none);
  const std::string bytes = read_file(relay);
  Elf64_Ehdr header{};
  ASSERT_GE(bytes.size(), sizeof header);
  std::memcpy(&header, bytes.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  EXPECT_EQ(header.e_machine, EM_X86_64);
  EXPECT_EQ(header.e_type, ET_EXEC) << "a position-independent program";
  ASSERT_EQ(header.e_phentsize, sizeof(Elf64_Phdr));
  ASSERT_LE(header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr), bytes.size());
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program{};
    std::memcpy(&program, bytes.data() + header.e_phoff + i * sizeof program, sizeof program);
    EXPECT_NE(program.p_type, static_cast<Elf64_Word>(PT_INTERP)) << "a dynamic program";
  }
}

TEST_F(WindowsPackage, PadrelayStartsFromItsFolderUnderWine) {
  if (std::string(WINE64_PATH).empty()) GTEST_SKIP() << "no wine64";
  const fs::path folder = game() / "DualSense";
  const fs::path console = game() / "console.txt";
  const int pid =
      simtest::start_process({WINE64_PATH, "padrelay.exe"}, folder,
                             {{"WINEPREFIX", WINE_PREFIX}, {"WINEDEBUG", "-all"}}, console);
  // Wine has no HID stack to offer, so the controller cannot start there: it says so and retries.
  const auto seen = [&] {
    return read_file(folder / "padrelay.log").find("failed to initialize controller: ") !=
           std::string::npos;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!seen() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  simtest::stop_process(pid);
  const std::string log = read_file(folder / "padrelay.log");
  const auto initialising = log.find("Initializaing");
  const auto failed = log.find("failed to initialize controller: ");
  ASSERT_NE(initialising, std::string::npos) << log << read_file(console);
  ASSERT_NE(failed, std::string::npos) << log;
  EXPECT_LT(initialising, failed);
}

}  // namespace
