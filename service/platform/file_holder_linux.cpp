// Linux: every process's descriptors are links in /proc/PID/fd; stat() through one gives the file
// it refers to. Processes of other users cannot be looked into and are passed over: the game is the
// player's.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>

#include "platform/file_holder.hpp"

namespace {

std::optional<std::uint32_t> process_id(const char* name) {
  std::uint32_t pid = 0;
  const std::string_view text(name);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc{} || end != text.data() + text.size() || pid == 0) return std::nullopt;
  return pid;
}

// The process's name (/proc/PID/comm, at most 15 characters, without the line end).
std::string process_name(const std::string& proc) {
  std::ifstream comm(proc + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool holds(const std::string& proc, const struct stat& file) {
  DIR* fds = ::opendir((proc + "/fd").c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat target {};
    if (::stat((proc + "/fd/" + entry->d_name).c_str(), &target) == 0 &&
        target.st_dev == file.st_dev && target.st_ino == file.st_ino) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

}  // namespace

std::optional<std::uint32_t> find_file_holder(const std::filesystem::path& file) {
  struct stat wanted {};
  if (::stat(file.c_str(), &wanted) != 0) return std::nullopt;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return std::nullopt;
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::optional<std::uint32_t> holder;
  while (const dirent* entry = ::readdir(processes)) {
    const auto pid = process_id(entry->d_name);
    if (!pid || *pid == self) continue;
    const std::string proc = std::string("/proc/") + entry->d_name;
    if (holds(proc, wanted) && !is_wine_server(process_name(proc))) {
      holder = pid;
      break;
    }
  }
  ::closedir(processes);
  return holder;
}
