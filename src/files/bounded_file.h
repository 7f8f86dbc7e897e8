#pragma once
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

// A file read as a small regular file (a bench file, an EEPROM image, a
// backup) that is not one.
struct BoundedFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The contents of a regular file of at most `maxBytes`; none when it does not
// exist. A device (/dev/zero), a FIFO, a directory or a larger file is refused
// with BoundedFileError (the reason, without the path), never read without
// bound or waited on.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t maxBytes);
