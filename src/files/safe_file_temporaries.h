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

// Removes from `directory` the temporaries of writers that no longer run, for
// every target whose name starts with `namePrefix`. Files that get a new name
// each time (backups) are never written twice under one name, so the sweep of
// TemporaryStem never reaches what a killed writer left of them.
void RemoveDeadTemporariesOf(const std::string& directory, const std::string& namePrefix);

}  // namespace safe_file
