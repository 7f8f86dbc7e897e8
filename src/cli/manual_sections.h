#pragma once
#include "app/manual_page.h"

// The parts of orvdiag's manual page that no command definition holds: its
// summary, synopsis, description, exit status, environment, files and
// references. Kept here, in one place; the options and commands come from
// the command tree.
void AddOrvdiagManualSections(ManualPage& page);
