#include "cli/seconds_option.h"

#include <cmath>
#include <cstdlib>
#include <string>

CLI::Validator RunSecondsRange() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const double seconds = std::strtod(text.c_str(), nullptr);
        // Written so that NaN fails too.
        if (seconds >= kMinRunSeconds && seconds <= kMaxRunSeconds) return {};
        return "--seconds must be between 0.001 and 31536000, not " + text;
      },
      "SECONDS", "range");
}

uint64_t RunMicros(double seconds) { return static_cast<uint64_t>(std::llround(seconds * 1e6)); }
