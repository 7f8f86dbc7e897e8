// The station's and the operator's default names on Windows.
#include <windows.h>

#include "app/run_recorder.h"

namespace run_recording {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "unknown";
  return std::string(name, size);
}

std::string LoginName() {
  char name[257] = {};
  DWORD size = sizeof name;
  if (!GetUserNameA(name, &size) || size == 0) return "unknown";
  return std::string(name, size - 1);
}

}  // namespace run_recording
