#include "sim/eeprom_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/safe_file.h"
#include "files/bounded_file.h"

namespace sim {

std::optional<SerialEeprom::Words> LoadEepromFile(const std::string& path) {
  // 64 words with comments fit in a few kilobytes; /dev/zero or a FIFO would
  // be read for ever.
  constexpr size_t kMaxEepromFileBytes = 64 * 1024;
  std::optional<std::string> text;
  try {
    text = ReadBoundedFile(path, kMaxEepromFileBytes);
  } catch (const BoundedFileError& e) {
    throw EepromFileError(path + ": the EEPROM file " + e.what());
  }
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  SerialEeprom::Words words{};
  int count = 0;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream tokens(line);
    std::string token;
    while (tokens >> token) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(token.c_str(), &end, 16);
      if (*end != '\0' || value > 0xFFFF) {
        throw EepromFileError(path + ":" + std::to_string(lineNumber) + ": \"" + token +
                              "\" is not a 16-bit hexadecimal word");
      }
      if (count == SerialEeprom::kWords) {
        throw EepromFileError(path + ":" + std::to_string(lineNumber) + ": more than 64 words");
      }
      words[count++] = static_cast<uint16_t>(value);
    }
  }
  if (count != SerialEeprom::kWords) {
    throw EepromFileError(path + ": holds " + std::to_string(count) + " words, not 64");
  }
  return words;
}

namespace {

std::string EepromFileText(const SerialEeprom::Words& words) {
  std::string text = "# serial EEPROM, 64 words (word 0 first)\n";
  char word[8];
  for (int i = 0; i < SerialEeprom::kWords; ++i) {
    std::snprintf(word, sizeof word, "%04x%c", words[i], i % 8 == 7 ? '\n' : ' ');
    text += word;
  }
  return text;
}

}  // namespace

void SaveEepromFile(const std::string& path, const SerialEeprom::Words& words) {
  try {
    safe_file::Replace(path, EepromFileText(words));
  } catch (const safe_file::Error& e) {
    throw EepromFileError(e.what());
  }
}

}  // namespace sim
