#pragma once
#include <string>

namespace records {

// A new run's id: 128 random bits as 32 lower-case hexadecimal digits, unique
// across stations without asking anyone.
std::string NewRunId();

}  // namespace records
