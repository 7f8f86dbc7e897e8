#include "app/programming_record.h"

#include <cstdio>

#include "app/run_recorder.h"
#include "cards/eeprom_image.h"

namespace ep = eeprom_production;

std::string FailureWithMismatches(const std::string& error, const std::vector<ep::WordDifference>& mismatches) {
  std::string text = error;
  for (const ep::WordDifference& d : mismatches) {
    char line[64];
    std::snprintf(line, sizeof line, "\nWord %02x: expected 0x%04x read 0x%04x", static_cast<unsigned>(d.word), d.first,
                  d.second);
    text += line;
  }
  return text;
}

void RecordProgramming(RunRecorder& recorder, const ep::Result& result, double seconds) {
  if (result.outcome != ep::Outcome::Refused || result.writeStarted)
    recorder.AddressBefore(eeprom_image::GetAddressWords(result.before.data(), eeprom_image::kStationAddressWord).Format());
  const bool passed = result.outcome == ep::Outcome::Programmed;
  std::string failure = passed ? "" : FailureWithMismatches(result.error, result.mismatches);
  if (!passed && failure.empty()) failure = "not programmed";
  recorder.Test(kProgramTestName, failure, seconds);
}
