#include "sim/ethernet_crc.h"

#include <array>

namespace sim {

namespace {

using Table = std::array<std::array<uint32_t, 256>, 8>;

// Table k advances the register over a byte followed by k zero bytes, so
// that eight bytes take eight independent lookups (slicing by 8): every frame
// the simulated chip carries is checked, and a byte at a time was most of the
// cost of a large frame.
constexpr Table MakeTables() {
  Table t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    t[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr Table kTables = MakeTables();

}  // namespace

uint32_t EthernetCrcRegister(const uint8_t* data, size_t length) {
  uint32_t r = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const uint32_t low = r ^ (uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16 |
                              uint32_t{data[i + 3]} << 24);
    r = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][data[i + 4]] ^ kTables[2][data[i + 5]] ^ kTables[1][data[i + 6]] ^
        kTables[0][data[i + 7]];
  }
  for (; i < length; ++i) r = (r >> 8) ^ kTables[0][(r ^ data[i]) & 0xFF];
  return r;
}

}  // namespace sim
