#include <filesystem>
#include <fstream>

#include "files/bounded_file.h"

// Windows has no FIFOs or devices among ordinary paths, so the file's type and
// size are checked by name before it is opened.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t maxBytes) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (error) throw BoundedFileError("cannot open the file: " + error.message());
  if (status.type() == fs::file_type::directory) throw BoundedFileError("is a directory, not a file");
  if (status.type() != fs::file_type::regular) throw BoundedFileError("is not a regular file");
  const uintmax_t size = fs::file_size(path, error);
  if (error) throw BoundedFileError("cannot read the file: " + error.message());
  if (size > maxBytes) throw BoundedFileError("is larger than " + std::to_string(maxBytes) + " bytes");

  std::ifstream file(path, std::ios::binary);
  if (!file) throw BoundedFileError("cannot open the file");
  // Read one byte beyond the limit to notice a file that grew meanwhile.
  std::string text(maxBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) throw BoundedFileError("cannot read the file");
  const size_t length = static_cast<size_t>(file.gcount());
  if (length > maxBytes) throw BoundedFileError("is larger than " + std::to_string(maxBytes) + " bytes");
  text.resize(length);
  return text;
}
