// Windows: a game there hands over its process id (--game-pid); nobody asks for a file's holder.

#include "platform/file_holder.hpp"

std::optional<std::uint32_t> find_file_holder(const std::filesystem::path& /*file*/) {
  return std::nullopt;
}
