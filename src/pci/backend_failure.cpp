#include "pci/backend_failure.h"

#include <optional>

namespace {
std::optional<std::string>& Recorded() {
  static std::optional<std::string> failure;
  return failure;
}
}  // namespace

void RecordBackendFailure(const std::string& message) {
  if (!Recorded()) Recorded() = message;
}

const std::string* RecordedBackendFailure() { return Recorded() ? &*Recorded() : nullptr; }

void ClearBackendFailure() { Recorded().reset(); }
