#pragma once
#include <optional>
#include <string>

// Reading and checking the files the program edits in place of the system
// (one implementation per system: file_access_posix.cpp, file_access_windows.cpp).
namespace file_access {

enum class ReadStatus { kOk, kMissing, kError };

// Reads the whole of a regular file. A file that does not exist is kMissing;
// anything else that keeps us from reading a regular file (a directory, a FIFO
// or device, which are never waited on, or a read error) is kError. `mode`,
// when given, gets the file's permission bits (0 where the system has none).
ReadStatus ReadRegularFile(const std::string& path, std::string& text, unsigned* mode);

// Whether `path` names an existing regular file.
bool IsRegularFile(const std::string& path);

// The file a symbolic link at `path` leads to, `path` itself when it is no
// link, nothing when the link leads nowhere.
std::optional<std::string> FollowLink(const std::string& path);

// Whether the existing file `path` may be opened for writing.
bool MayWrite(const std::string& path);

}  // namespace file_access
