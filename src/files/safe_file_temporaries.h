#pragma once
// The temporaries that safe_file's system implementations write beside their
// targets: ".NAME.tmp." + process id + "." + counter, hidden on POSIX systems
// and naming the writer so that a later run can tell a dead writer's leftovers.
#include <string>

namespace safe_file {

// The name of this process's temporaries for `path`, up to the counter. The
// first call for a path in a run removes the temporaries of writers that no
// longer run (a dead writer leaves them only once).
std::string TemporaryStem(const std::string& path);

}  // namespace safe_file
