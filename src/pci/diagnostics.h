#pragma once

// Diagnostic lines for dump.dbg: what the program saw on the bus and in the
// chip, so that a failed run can be understood afterwards. They go to standard
// output, which "debug to file" points at dump.dbg, and only while enabled, so
// that they never mix with a command's own report.
namespace diagnostics {

void Enable(bool on);
bool Enabled();
// One line, printf-formatted, stamped with the time of day.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace diagnostics
