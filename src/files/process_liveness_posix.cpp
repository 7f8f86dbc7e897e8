#include "files/process_liveness.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

long CurrentProcessId() { return static_cast<long>(::getpid()); }

// Signal 0 checks the process without disturbing it; EPERM means it exists.
bool ProcessRunning(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }
