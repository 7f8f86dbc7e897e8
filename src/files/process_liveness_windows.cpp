#include "files/process_liveness.h"

#include <windows.h>

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

// A process that ended keeps its identifier while handles to it are open, so
// its exit code tells; one that cannot be opened for lack of rights exists.
bool ProcessRunning(long pid) {
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}
