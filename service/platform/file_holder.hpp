#pragma once
// The game's process for a relay that a game under Wine or Proton started (--game-file). Wine runs
// a native program for the game double-forked, with no handle to wait on and no pipe; what reaches
// it is a file that the game holds open for its whole life. One implementation per platform
// (platform/file_holder_linux.cpp, platform/file_holder_windows.cpp), chosen by the build.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// Wine's server holds a descriptor of every file a Windows program opened, and outlives the game:
// a holder by this name is never the game. Debian names its 64-bit build wineserver64.
bool is_wine_server(std::string_view process_name);

// The process, other than this one and Wine's server, that holds the file at `file` open; nullopt
// when there is none (or the system cannot tell, as on Windows). Linux walks /proc/*/fd and
// compares what each descriptor refers to with the file itself, by device and inode.
std::optional<std::uint32_t> find_file_holder(const std::filesystem::path& file);
