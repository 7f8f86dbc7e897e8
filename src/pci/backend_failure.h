#pragma once
#include <stdexcept>
#include <string>

// A backend that loses its hardware (an emulator that exits, a socket that
// closes) throws BackendFailure from the primitive that found out, and keeps
// the reason here as well: a failure found while the program was already
// unwinding, or inside a destructor that had to swallow it, still decides
// the exit status.
struct BackendFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void RecordBackendFailure(const std::string& message);
// The first failure recorded, or null.
const std::string* RecordedBackendFailure();
void ClearBackendFailure();
