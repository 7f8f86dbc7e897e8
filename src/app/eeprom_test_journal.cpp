#include "app/eeprom_test_journal.h"

#include <cstdio>
#include <cstdlib>

#include "files/file_lock.h"
#include "files/process_liveness.h"
#include "files/safe_file.h"
#include "production/preferences_file.h"

namespace {

constexpr const char* kSection = "Unfinished EEPROM Tests";
// Programming in a section of its own, its values with the model before the
// backup: "PID STARTED MODEL BACKUP". A reader that knows only tests skips it.
constexpr const char* kProgrammingSection = "Unfinished EEPROM Programming";

const char* SectionOf(const EepromTestJournal::Entry& e) { return e.programmedAs.empty() ? kSection : kProgrammingSection; }

// '=' cannot be part of a key.
std::string StoredBench(std::string bench) {
  for (char& c : bench)
    if (c == '=') c = '_';
  return bench;
}

// "BENCH BB:SS".
std::string Key(const std::string& bench, int bus, int slot) {
  char where[16];
  std::snprintf(where, sizeof where, " %02x:%02x", static_cast<unsigned>(bus) & 0xFF, static_cast<unsigned>(slot) & 0xFF);
  return StoredBench(bench) + where;
}

// "PID STARTED BACKUP": the backup path last, as it may hold blanks.
std::string Value(const EepromTestJournal::Entry& e) {
  const std::string model = e.programmedAs.empty() ? "" : e.programmedAs + " ";
  return std::to_string(e.pid) + " " + e.started + " " + model + e.backup;
}

bool Parse(const std::string& key, const std::string& value, EepromTestJournal::Entry& e) {
  const size_t blank = key.rfind(' ');
  unsigned bus = 0, slot = 0;
  if (blank == std::string::npos || std::sscanf(key.c_str() + blank + 1, "%2x:%2x", &bus, &slot) != 2) return false;
  e.bench = key.substr(0, blank);
  e.bus = static_cast<int>(bus);
  e.slot = static_cast<int>(slot);
  const size_t first = value.find(' ');
  const size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
  if (second == std::string::npos) return false;
  e.pid = std::strtol(value.c_str(), nullptr, 10);
  e.started = value.substr(first + 1, second - first - 1);
  e.backup = value.substr(second + 1);
  return true;
}

bool ParseProgramming(const std::string& key, const std::string& value, EepromTestJournal::Entry& e) {
  if (!Parse(key, value, e)) return false;
  const size_t blank = e.backup.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  e.programmedAs = e.backup.substr(0, blank);
  e.backup = e.backup.substr(blank + 1);
  return true;
}

}  // namespace

EepromTestJournal::EepromTestJournal(std::string stateDirectory)
    : path_(stateDirectory.empty() ? std::string() : stateDirectory + "/eeprom-journal.ini") {}

void EepromTestJournal::Record(const Entry& entry) {
  if (!Kept()) return;
  try {
    FileLock lock(path_ + ".lock");
    PreferencesFile file(path_.c_str(), SectionOf(entry));
    const std::string key = Key(entry.bench, entry.bus, entry.slot);
    std::string existing;
    if (file.ReadString(key.c_str(), existing, "")) return;
    if (!file.WriteString(key.c_str(), Value(entry).c_str())) throw Error(path_ + ": cannot record the EEPROM test");
  } catch (const safe_file::Error& e) {
    throw Error(e.what());
  }
}

void EepromTestJournal::Clear(const std::string& bench, int bus, int slot) {
  if (!Kept()) return;
  try {
    FileLock lock(path_ + ".lock");
    PreferencesFile file(path_.c_str(), kSection);
    if (!file.WriteString(Key(bench, bus, slot).c_str(), "")) throw Error(path_ + ": cannot clear the EEPROM test's entry");
  } catch (const safe_file::Error& e) {
    throw Error(e.what());
  }
}

void EepromTestJournal::ClearProgramming(const std::string& bench, int bus, int slot) {
  if (!Kept()) return;
  try {
    FileLock lock(path_ + ".lock");
    PreferencesFile file(path_.c_str(), kProgrammingSection);
    if (!file.WriteString(Key(bench, bus, slot).c_str(), ""))
      throw Error(path_ + ": cannot clear the EEPROM programming's entry");
  } catch (const safe_file::Error& e) {
    throw Error(e.what());
  }
}

std::vector<EepromTestJournal::Entry> EepromTestJournal::Unfinished(const std::string& bench) const {
  std::vector<Entry> out;
  if (!Kept()) return out;
  for (const auto& [key, value] : PreferencesFile(path_.c_str(), kSection).ReadSection()) {
    Entry entry;
    if (Parse(key, value, entry) && entry.bench == StoredBench(bench) && !ProcessRunning(entry.pid)) out.push_back(entry);
  }
  for (const auto& [key, value] : PreferencesFile(path_.c_str(), kProgrammingSection).ReadSection()) {
    Entry entry;
    if (ParseProgramming(key, value, entry) && entry.bench == StoredBench(bench) && !ProcessRunning(entry.pid))
      out.push_back(entry);
  }
  return out;
}
