#pragma once
#include <chrono>
#include <string>

namespace records {

// The times the records keep: UTC text YYYY-MM-DDTHH:MM:SS.mmmZ, which sorts
// as text and reads the same on every engine.
std::string UtcText(std::chrono::system_clock::time_point time);
std::string UtcNow();

}  // namespace records
