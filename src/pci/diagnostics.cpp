#include "pci/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace diagnostics {
namespace {
bool enabled = false;
}  // namespace

void Enable(bool on) { enabled = on; }

bool Enabled() { return enabled; }

void Line(const char* format, ...) {
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  std::printf("%02d:%02d:%02d.%06ld ", local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

}  // namespace diagnostics
