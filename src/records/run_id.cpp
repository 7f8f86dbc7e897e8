/*
 * Builds the id from four 32-bit draws of std::random_device, each written as eight hexadecimal
 * digits, highest first.
 */
#include "records/run_id.h"

#include <random>

namespace records {

std::string NewRunId() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device entropy;
  std::string id;
  for (int word = 0; word < 4; ++word) {
    const uint32_t bits = entropy();
    for (int shift = 28; shift >= 0; shift -= 4) id += kDigits[(bits >> shift) & 0xf];
  }
  return id;
}

}  // namespace records
