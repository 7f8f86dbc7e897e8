/*
 * Writes and reads the plain-text EEPROM backups. Contents lays out a header and one labelled
 * hexadecimal line per word. Utc splits a Unix time into calendar fields, which UtcTime and
 * FileName both format. Write picks an unused name in the directory and creates the file through
 * safe_file, and Read parses a file back into exactly 64 words. Every problem is raised as
 * BackupError.
 */
#include "app/eeprom_backup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>

#include "files/bounded_file.h"
#include "files/safe_file.h"
#include "files/safe_file_temporaries.h"

namespace eeprom_backup {

namespace {

std::string Contents(const EepromWords& words, const std::string& about) {
  std::string text = "# EEPROM backup: 64 words, word 0 first\n";
  std::istringstream lines(about);
  // Each line of `about` becomes its own "# " comment, so a note of several lines adds nothing
  // that Read would take for words.
  for (std::string line; std::getline(lines, line);) text += "# " + line + "\n";
  char line[96];
  for (int w = 0; w < 64; ++w) {
    const char* label = EEPROMDialog::WordLabel(w);
    // Example: word 10 holding 0x1234 gives "1234  # 0a IEEE Nework Address part 0"; an unlabelled
    // word 5 holding 0 gives "0000  # 05", with no trailing blank.
    std::snprintf(line, sizeof line, "%04x  # %02x%s%s\n", words[static_cast<size_t>(w)], w, *label ? " " : "", label);
    text += line;
  }
  return text;
}

// The calendar fields of a UTC time, computed alike on every system (no
// gmtime_r on Windows, no shared buffer of gmtime).
struct UtcFields {
  int year;
  unsigned month, day;
  int hour, minute, second;
};

UtcFields Utc(int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_seconds time{seconds{unixSeconds}};
  // floor rounds toward the earlier day, so a time before 1970 still gets its own date and a time
  // of day that is not negative: -1 gives 1969-12-31 and 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> timeOfDay{time - day};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
          static_cast<int>(timeOfDay.hours().count()), static_cast<int>(timeOfDay.minutes().count()),
          static_cast<int>(timeOfDay.seconds().count())};
}

}  // namespace

std::string UtcTime(int64_t unixSeconds) {
  const UtcFields t = Utc(unixSeconds);
  char text[32];
  // Example: 0 gives "1970-01-01T00:00:00Z".
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string FileName(const EthernetAddress& address, int64_t unixSeconds) {
  const UtcFields t = Utc(unixSeconds);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const auto& b = address.GetBytes();
  char name[96];
  // Example: address 00:11:22:33:44:55 at time 0 gives
  // "eeprom-backup-001122334455-19700101T000000.txt".
  std::snprintf(name, sizeof name, "eeprom-backup-%02x%02x%02x%02x%02x%02x-%s.txt", b[0], b[1], b[2], b[3], b[4], b[5],
                stamp);
  return name;
}

std::string Write(const std::string& directory, const EthernetAddress& address, int64_t unixSeconds,
                  const EepromWords& words, const std::string& about) {
  namespace fs = std::filesystem;
  // An empty directory means the current one.
  const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
  std::error_code error;
  // The error_code overload does not throw, so a path that is missing or cannot be examined
  // answers false and is reported here.
  if (!fs::is_directory(dir, error)) throw BackupError(dir.string() + ": no such directory for the backup file");
  // What killed writers left of earlier backups, each under its own name.
  safe_file::RemoveDeadTemporariesOf(dir.string(), "eeprom-backup-");
  const std::string name = FileName(address, unixSeconds);
  // The name without its 4-character ".txt", which gets "-2", "-3" ... added.
  const std::string stem = name.substr(0, name.size() - 4);
  const std::string text = Contents(words, about);
  // Tries the plain name, then stem-2.txt up to stem-999.txt. A false from CreateNew moves on to
  // the next name, while a safe_file::Error ends the whole write.
  for (int n = 1; n < 1000; ++n) {
    const std::string path = (dir / (n == 1 ? name : stem + "-" + std::to_string(n) + ".txt")).string();
    try {
      if (safe_file::CreateNew(path, text)) return path;
    } catch (const safe_file::Error& e) {
      throw BackupError(std::string(e.what()) + " (the backup file)");
    }
  }
  // All 999 names were refused by CreateNew.
  throw BackupError((dir / name).string() + ": too many backups under this name");
}

EepromWords Read(const std::string& path) {
  // 64 commented lines fit in a few kilobytes; a FIFO would be waited on and
  // /dev/zero read for ever.
  constexpr size_t kMaxBackupBytes = 64 * 1024;
  std::optional<std::string> text;
  try {
    text = ReadBoundedFile(path, kMaxBackupBytes);
  } catch (const BoundedFileError& e) {
    throw BackupError(path + ": the backup file " + e.what());
  }
  // A null answer from ReadBoundedFile is reported as a missing file.
  if (!text) throw BackupError(path + ": cannot open the backup file: no such file");
  std::istringstream in(*text);
  EepromWords words{};
  size_t count = 0;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    // Everything from the first '#' on is dropped, so header lines and word comments add no
    // tokens.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream tokens(line);
    for (std::string token; tokens >> token;) {
      char* end = nullptr;
      // Cleared first, so that only an ERANGE from this strtoul is seen.
      errno = 0;
      const unsigned long value = std::strtoul(token.c_str(), &end, 16);
      // The whole token must convert (end at its terminator), fit 16 bits, and carry no sign,
      // since strtoul accepts "-0" or "+1". Example: "12g4" stops at 'g' and is refused. A "0x"
      // prefix is accepted by strtoul.
      if (*end != '\0' || errno != 0 || value > 0xFFFF || token[0] == '-' || token[0] == '+')
        throw BackupError(path + ":" + std::to_string(lineNumber) + ": \"" + token + "\" is not a 16-bit hexadecimal word");
      // Checked before storing, so a 65th word is reported with its line number.
      if (count == words.size()) throw BackupError(path + ":" + std::to_string(lineNumber) + ": more than 64 words");
      words[count++] = static_cast<uint16_t>(value);
    }
  }
  // Fewer than 64 words, for example a truncated file, is refused as well.
  if (count != words.size()) throw BackupError(path + ": holds " + std::to_string(count) + " words, not 64");
  return words;
}

}  // namespace eeprom_backup
