/*
 * Reads and fills the fields of a 64-word EEPROM image held as a `uint16_t` array that the caller
 * owns and passes to every function. A byte view, big-endian address words, a packed program date
 * and list lookups for the NIC and connection types sit under the two builders.
 * `FillModelDefaults` writes the model's words, calls `SetConnectionFlags`, then `FillDecArea`,
 * which writes the DEC area byte by byte through `SetByte`. `VerifyChecksums` only reads the
 * image, comparing the stored CRCs with those computed by the SROM CRC routines.
 */
#include "cards/eeprom_image.h"

#include "hw/srom_crc.h"

namespace eeprom_image {

namespace {

// Pairs the offered name with the code stored in word 52; callers select by list position, not by
// code.
struct NicTypeEntry {
  const char* name;
  uint16_t code;
};

// "Unknown" must stay last, at index `kUnknownNicType` (11), because `NicTypeIndex` searches only
// the entries before it.
constexpr NicTypeEntry kNicTypes[kNicTypeCount] = {
    {"BSD", 0x0001},        {"Linux", 0x0002},    {"AIX", 0x0011},     {"DEC Unix", 0x0022},
    {"HP-UX", 0x0033},      {"Windows NT", 0x0055}, {"SGI Irix", 0x0066}, {"Mac", 0x0099},
    {"Solaris", 0x00CC},    {"NetWare", 0x00EE},  {"AS400", 0x0100},   {"Unknown", 0x0000},
};

// Indexed by the connection type constants, 0 auto-negotiate to 4 100Base-T full duplex.
constexpr const char* kConnectionTypeNames[kConnectionTypeCount] = {
    "Auto Negotiate", "10Base-T", "10Base-T Full Duplex", "100Base-T", "100Base-T Full Duplex",
};

// Words 47 to 51 (100 full duplex, 10 full duplex, 100BASE-T, 10BASE-T, auto-negotiate).
constexpr uint16_t kConnectionFlags[kConnectionTypeCount][5] = {
    {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 0}, {1, 0, 1, 0, 0},
};

constexpr int kFirstYear = 1990;
// The year field is bits 15..9, seven bits holding 0..127, so the last year that fits is 1990 +
// 127 = 2117.
constexpr int kLastYear = kFirstYear + 127;

// DEC area from byte 26 (after the format, count and address bytes) to byte 50.
constexpr int kLeafFirstByte = 26;
// Bytes 26 to 50 end at the low byte of word 25, so the high byte of word 25 (byte 51) is never
// written.
constexpr int kLeafByteCount = 25;
// clang-format off
constexpr uint8_t kTxLeaf[kLeafByteCount] = {
    0x00,              // controller 0 device number
    0x1E, 0x00,        // info leaf offset: byte 30
    0x00,              // reserved
    0x00, 0x08,        // selected connection type 0x0800
    0x01, 0x11,        // one info block of 17 bytes
    0x03, 0x00,        // block type 3, PHY 0
    0x02, 0x0E, 0x08, 0x0E, 0x00,  // general-purpose sequence 0x080E, 0x000E
    0x00,              // no reset sequence
    0x00, 0x78,        // media capabilities 0x7800
    0xE0, 0x01,        // N-way advertisement 0x01E0
    0x00, 0x50,        // full-duplex bit map 0x5000
    0x00, 0x18,        // transmit threshold bit map 0x1800
    0x00,              // MII connector interrupt
};
constexpr uint8_t kFxLeaf[kLeafByteCount] = {
    0x00,
    0x1E, 0x00,
    0x00,
    0x10, 0x00,        // selected connection type 0x0010
    0x01, 0x11,
    0x03, 0x00,
    0x02, 0x0E, 0x08, 0x0E, 0x00,
    0x00,
    0x00, 0x60,        // media capabilities 0x6000
    0x80, 0x01,        // N-way advertisement 0x0180
    0x00, 0x50,
    0x00, 0x00,        // transmit threshold bit map 0x0000
    0x00,
};
// clang-format on

struct ModelWords {
  uint16_t subsystemVendorId;
  uint16_t subsystemId;
  uint16_t boardId;
};

// Any model other than R51 gets the R83 words. Only the R83 words differ between the fibre and
// copper variants.
ModelWords WordsOf(Model model, bool fiber) {
  if (model == Model::R51) return {0x13D8, 0x0102, 0x0006};
  return fiber ? ModelWords{0x13D8, 0x0432, 0x0406} : ModelWords{0x13D8, 0x0430, 0x0400};
}

// A code listed in `kNicTypes`, so `NicTypeIndex` reads it back as that entry rather than as
// "Unknown".
constexpr uint16_t kModelNicType = 0x0033;

}  // namespace

// Example: index 5 reads word 2 and, being odd, returns its high byte.
uint8_t GetByte(const uint16_t* image, int index) {
  if (index < 0 || index >= kByteCount) return 0;
  uint16_t word = image[index / 2];
  return static_cast<uint8_t>((index & 1) ? word >> 8 : word);
}

// Only the addressed half of the word changes; the other byte is kept.
void SetByte(uint16_t* image, int index, uint8_t value) {
  if (index < 0 || index >= kByteCount) return;
  uint16_t& word = image[index / 2];
  if (index & 1)
    word = static_cast<uint16_t>((word & 0x00FFu) | (value << 8));
  else
    word = static_cast<uint16_t>((word & 0xFF00u) | value);
}

// No bounds check: `firstWord + 2` must be below 64.
void PutAddressWords(uint16_t* image, int firstWord, const EthernetAddress& address) {
  for (int i = 0; i < 3; ++i) image[firstWord + i] = address.GetWord(i);
}

EthernetAddress GetAddressWords(const uint16_t* image, int firstWord) {
  EthernetAddress address;
  for (int i = 0; i < 3; ++i) address.SetWord(i, image[firstWord + i]);
  return address;
}

// `word / 512` equals `word >> 9` for a 16-bit value. Example: 7790 decodes to 7790 / 512 = 15,
// giving 2005; (7790 >> 5) & 0xF = 3; 7790 & 0x1F = 14.
ProgramDate DecodeProgramDate(uint16_t word) {
  return {word / 512 + kFirstYear, (word >> 5) & 0xF, word & 0x1F};
}

// Example of the wrap: year 1989 gives 0xFFFFFFFF * 512, whose low 16 bits are 0xFE00, and that
// decodes as 1990 + 127 = 2117.
uint16_t EncodeProgramDate(int year, int month, int day) {
  // Unsigned arithmetic keeps exactly the low 16 bits a 16-bit computation gives,
  // without overflow for any typed value.
  uint32_t word = ((static_cast<uint32_t>(year) - static_cast<uint32_t>(kFirstYear)) * 512u) |
                  (static_cast<uint32_t>(month) * 32u) | static_cast<uint32_t>(day);
  return static_cast<uint16_t>(word);
}

bool ProgramDateFits(int year, int month, int day) {
  // Month 0 and day 0 are accepted, and no calendar check is made.
  return year >= kFirstYear && year <= kLastYear && month >= 0 && month <= 15 && day >= 0 && day <= 31;
}

const char* NicTypeName(int index) {
  return index >= 0 && index < kNicTypeCount ? kNicTypes[index].name : nullptr;
}

uint16_t NicTypeCode(int index) {
  return index >= 0 && index < kNicTypeCount ? kNicTypes[index].code : 0;
}

// Stopping before index 11 lets 0x0000 and every unlisted code fall through to the same "Unknown"
// answer.
int NicTypeIndex(uint16_t code) {
  for (int i = 0; i < kUnknownNicType; ++i)
    if (kNicTypes[i].code == code) return i;
  return kUnknownNicType;
}

const char* ConnectionTypeName(int type) {
  return type >= 0 && type < kConnectionTypeCount ? kConnectionTypeNames[type] : nullptr;
}

// Example: type 2 copies row {0, 1, 0, 1, 0}, setting words 48 (10 full duplex) and 50 (10BASE-T)
// to 1 and the other three to 0.
void SetConnectionFlags(uint16_t* image, int type) {
  bool valid = type >= 0 && type < kConnectionTypeCount;
  for (int i = 0; i < 5; ++i) image[kFullDuplex100Word + i] = valid ? kConnectionFlags[type][i] : 0;
}

int DecodeConnectionType(const uint16_t* image) {
  // The lambda reads words straight from the array, so the decoding rule lives only in the header
  // template.
  return DecodeConnectionType([image](int word) { return image[word]; });
}

EthernetAddress GetDecAreaAddress(const uint16_t* image) {
  EthernetAddress address;
  // Address byte i comes from image byte 20 + i, the low byte of word 10 first, which is
  // transmission order rather than the big-endian order of words 42 to 44.
  for (int i = 0; i < 6; ++i) address.SetByte(i, GetByte(image, 2 * kIeeeAddressWord + i));
  return address;
}

void FillDecArea(uint16_t* image, bool fiber, const EthernetAddress& address) {
  // Writes word 9. Neither checksum word is written here.
  SetByte(image, 18, 4);  // SROM format version
  SetByte(image, 19, 1);  // controller count
  for (int i = 0; i < 6; ++i) SetByte(image, 2 * kIeeeAddressWord + i, address.GetByte(i));
  // The TX and FX leaves differ in connection type, media capabilities, N-way advertisement and
  // transmit threshold map.
  const uint8_t* leaf = fiber ? kFxLeaf : kTxLeaf;
  for (int i = 0; i < kLeafByteCount; ++i) SetByte(image, kLeafFirstByte + i, leaf[i]);
}

void FillModelDefaults(uint16_t* image, Model model, bool fiber, const EthernetAddress& address) {
  ModelWords words = WordsOf(model, fiber);
  image[kSubsystemVendorIdWord] = words.subsystemVendorId;
  image[kSubsystemIdWord] = words.subsystemId;
  image[kBoardIdWord] = words.boardId;
  // Fibre is set to fixed 100Base-T full duplex (words 47 and 49); copper is set to auto-negotiate
  // (word 51 only).
  SetConnectionFlags(image, fiber ? k100BaseTFullDuplex : kAutoNegotiate);
  image[kNicTypeWord] = kModelNicType;
  FillDecArea(image, fiber, address);
}

Checksums VerifyChecksums(const uint16_t* image) {
  // The stored ID CRC is the low byte of word 8; its high byte is covered by the computed CRC
  // instead.
  return {static_cast<uint8_t>(image[kIdBlockCrcWord]), srom_id_block_crc(image), image[kImageCrcWord],
          srom_image_crc(image)};
}

}  // namespace eeprom_image
