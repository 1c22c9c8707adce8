/*
 * Writes the text to the temporary file first; only one written and closed without error replaces
 * the target.
 */
#include <cstdio>

#include "platform/files.hpp"

FileResult<> write_file_whole(const std::filesystem::path& path,
                              const std::filesystem::path& temporary, const std::string& text) {
  FileResult<std::FILE*> created = create_text_file(temporary);
  if (!created.ok()) return created.error();
  std::FILE* file = created.value();
  // Kept for after the close, so that a short write still releases the stream.
  const bool wrote = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // A full disk can show only at the close.
  if (std::fclose(file) != 0 || !wrote) return FileError{{}, "writing it failed"};
  return replace_file(temporary, path);
}
