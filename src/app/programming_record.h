#pragma once
#include <string>

#include "app/eeprom_production.h"

class RunRecorder;

// The records of one board's EEPROM programming, for the board the recorder
// has started: the address it carried before (when the old image was read)
// and the test "EEPROM Program", failed with the reason and every word that
// read back wrong.
void RecordProgramming(RunRecorder& recorder, const eeprom_production::Result& result, double seconds);

// The test name the records give programming and restoring.
inline constexpr const char* kProgramTestName = "EEPROM Program";
inline constexpr const char* kRestoreTestName = "EEPROM Restore";

// A failure text with the words that read back wrong, one line each.
std::string FailureWithMismatches(const std::string& error,
                                  const std::vector<eeprom_production::WordDifference>& mismatches);
