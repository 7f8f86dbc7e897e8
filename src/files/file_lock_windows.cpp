#include <windows.h>

#include "files/file_lock.h"
#include "files/safe_file.h"
#include "files/windows_system.h"

// Windows: a byte-range lock over the whole lock file. Closing the handle, or
// the end of the process, releases it.
FileLock::FileLock(const std::string& lockPath) {
  HANDLE file = CreateFileW(WidePath(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    throw safe_file::Error(lockPath + ": cannot open the lock file: " + SystemErrorText(GetLastError()));
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    throw safe_file::Error(lockPath + ": cannot lock: " + SystemErrorText(error));
  }
  handle_ = reinterpret_cast<intptr_t>(file);
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}
