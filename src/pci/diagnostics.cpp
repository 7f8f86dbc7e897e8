#include "pci/diagnostics.h"

#include <chrono>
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
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
  const long micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() % 1000000);
  const std::tm* local = std::localtime(&seconds);  // one thread: the shared result is safe
  if (local) std::printf("%02d:%02d:%02d.%06ld ", local->tm_hour, local->tm_min, local->tm_sec, micros);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

}  // namespace diagnostics
