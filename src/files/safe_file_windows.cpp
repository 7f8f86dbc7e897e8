#include <windows.h>

#include <algorithm>
#include <atomic>

#include "files/safe_file.h"
#include "files/safe_file_temporaries.h"
#include "files/windows_system.h"

// Windows: the temporary is created exclusively (CREATE_NEW, so a planted file
// or link of that name is never opened), flushed to the disk, then moved over
// the target with write-through, which also makes the new name durable.
// Access rights come from the folder, so `mode` has no Windows meaning.
namespace safe_file {

namespace {

// A flushed temporary beside `path` holding `text`; answers its name.
std::string WriteTemporary(const std::string& path, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = TemporaryStem(path);
  std::string temp;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = stem + std::to_string(counter++);
    file = CreateFileW(WidePath(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      throw Error(path + ": cannot create a temporary file beside it: " + SystemErrorText(GetLastError()));
  }
  if (file == INVALID_HANDLE_VALUE) throw Error(path + ": cannot create a temporary file beside it: too many taken");
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
    ok = WriteFile(file, text.data() + done, chunk, &written, nullptr) && written > 0;
    done += written;
  }
  if (ok) ok = FlushFileBuffers(file);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (!CloseHandle(file) && ok) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(WidePath(temp).c_str());
    throw Error(path + ": cannot write: " + SystemErrorText(error));
  }
  return temp;
}

}  // namespace

void Replace(const std::string& path, const std::string& text, std::optional<unsigned>) {
  const std::string temp = WriteTemporary(path, text);
  if (!MoveFileExW(WidePath(temp).c_str(), WidePath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    DeleteFileW(WidePath(temp).c_str());
    throw Error(path + ": cannot replace: " + SystemErrorText(error));
  }
}

bool CreateNew(const std::string& path, const std::string& text) {
  const std::string temp = WriteTemporary(path, text);
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name, so a
  // complete file appears under the name or nothing does.
  if (MoveFileExW(WidePath(temp).c_str(), WidePath(path).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  DeleteFileW(WidePath(temp).c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  throw Error(path + ": cannot create: " + SystemErrorText(error));
}

}  // namespace safe_file
