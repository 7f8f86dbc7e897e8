#pragma once

// Process identities as the files the program keeps record them: temporaries
// and journal entries name their writer, so that a later run can tell a dead
// writer's leftovers from a live one's work.

// This process's identifier.
long CurrentProcessId();

// Whether a process with this identifier exists (false for 0 and below). A
// process that exists but may not be inspected counts as running.
bool ProcessRunning(long pid);
