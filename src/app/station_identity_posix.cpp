// The station's and the operator's default names on a POSIX system.
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "app/run_recorder.h"

namespace run_recording {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

std::string LoginName() {
  // The name logged in with, also under sudo; a process with no terminal
  // (a service, a container) has none, so its user's name then.
  if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') return sudo;
  char name[256] = {};
  if (getlogin_r(name, sizeof name) == 0 && name[0] != '\0') return name;
  if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_name != nullptr) return user->pw_name;
  if (const char* logname = std::getenv("LOGNAME"); logname != nullptr) return logname;
  return "unknown";
}

}  // namespace run_recording
