#pragma once
#include <optional>
#include <stdexcept>
#include <string>

// Writing the files the program keeps (backups, settings, EEPROM images, the
// journal) so that a crash, a kill or a power cut leaves either the old file or
// the complete new one, never a truncated or half-written one: the text goes to
// a temporary file created exclusively beside the target (a planted file or
// link of that name is never followed), is synced, renamed over the target, and
// the directory is synced so the new name is durable too. A failed write
// removes its temporary; temporaries of killed processes are removed by the
// next write to the same file.
namespace safe_file {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Replaces (or creates) `path` with `text`. `mode` gives a new file's
// permissions (umask applies); by default an existing file keeps its own.
// Throws Error naming the file and the reason.
void Replace(const std::string& path, const std::string& text, std::optional<unsigned> mode = std::nullopt);

// Creates `path` with `text` only if the name is free, atomically: false when
// the name is taken (the existing file is left alone). Throws Error otherwise.
bool CreateNew(const std::string& path, const std::string& text);

// The directory part of a path ("." for a bare name), for syncing and locking.
std::string DirectoryOf(const std::string& path);

}  // namespace safe_file
