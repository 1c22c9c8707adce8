#pragma once
// Whole-file reading for the settings file and the status file.

#include <cstddef>
#include <filesystem>
#include <string>

struct FileRead {
  bool ok = false;
  std::string text;    // the file's bytes when `ok`
  std::string reason;  // why it could not be read when not `ok`, in plain words
};

// Reads the regular file at `path` whole, in binary so that every platform sees the same line ends.
// A file larger than `max_size` bytes is refused. The file is opened so that a writer may truncate
// and rewrite it meanwhile (no lock, no sharing denied) and released before returning.
FileRead read_whole_file(const std::filesystem::path& path, std::size_t max_size);
