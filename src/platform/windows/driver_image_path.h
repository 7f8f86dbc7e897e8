#pragma once
#include <string>

// The path of OrvaneDrive.sys beside the program file: the program's path cut
// after its last backslash or colon (whichever comes later), or the current
// directory when it has neither. Paths of any length are handled. False when
// the program's own path cannot be found.
bool DriverImagePath(std::string& path);
