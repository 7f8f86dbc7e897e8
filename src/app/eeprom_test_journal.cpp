#include "app/eeprom_test_journal.h"

#include <cstdio>
#include <cstdlib>

#include "files/file_lock.h"
#include "files/process_liveness.h"
#include "files/safe_file.h"
#include "production/preferences_file.h"

namespace {

constexpr const char* kSection = "Unfinished EEPROM Tests";
// Programming and restores in a section of their own, so that a reader that
// knows only tests skips them.
constexpr const char* kProgrammingSection = "Unfinished EEPROM Programming";

const char* SectionOf(bool programming) { return programming ? kProgrammingSection : kSection; }

// '=' cannot be part of a key.
std::string StoredBench(std::string bench) {
  for (char& c : bench)
    if (c == '=') c = '_';
  return bench;
}

// "BENCH BB:SS", bus and slot in hexadecimal. The key is the journal's own
// form, never shown to anyone: it stays as entries written earlier have it,
// so that they keep naming the same board.
std::string Key(const std::string& bench, int bus, int slot) {
  char where[16];
  std::snprintf(where, sizeof where, " %02x:%02x", static_cast<unsigned>(bus) & 0xFF, static_cast<unsigned>(slot) & 0xFF);
  return StoredBench(bench) + where;
}

// "PID STARTED MODEL BACKUP", MODEL "-" when not known: the backup path last,
// as it may hold blanks. Entries written before the model was kept have no
// MODEL; a backup path is absolute, so it never reads as one.
std::string Value(const EepromTestJournal::Entry& e) {
  return std::to_string(e.pid) + " " + e.started + " " + (e.model.empty() ? "-" : e.model) + " " + e.backup;
}

bool IsModelField(const std::string& field) { return field == "-" || field == "r51" || field == "r83"; }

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
  e.model.clear();
  if (const size_t third = e.backup.find(' '); third != std::string::npos && IsModelField(e.backup.substr(0, third))) {
    e.model = e.backup.substr(0, third) == "-" ? "" : e.backup.substr(0, third);
    e.backup.erase(0, third + 1);
  }
  return true;
}

// The board's entries of one kind, read from `path`.
std::vector<EepromTestJournal::Entry> Entries(const std::string& path, bool programming) {
  std::vector<EepromTestJournal::Entry> out;
  for (const auto& [key, value] : PreferencesFile(path.c_str(), SectionOf(programming)).ReadSection()) {
    EepromTestJournal::Entry entry;
    entry.programming = programming;
    if (Parse(key, value, entry)) out.push_back(entry);
  }
  return out;
}

void Remove(const std::string& path, bool programming, const std::string& bench, int bus, int slot) {
  PreferencesFile file(path.c_str(), SectionOf(programming));
  if (!file.WriteString(Key(bench, bus, slot).c_str(), ""))
    throw EepromTestJournal::Error(path + ": cannot clear the board's entry");
}

}  // namespace

EepromTestJournal::EepromTestJournal(std::string stateDirectory)
    : path_(stateDirectory.empty() ? std::string() : stateDirectory + "/eeprom-journal.ini") {}

std::optional<EepromTestJournal::Entry> EepromTestJournal::Record(const Entry& entry) {
  if (!Kept()) return std::nullopt;
  try {
    FileLock lock(path_ + ".lock");
    for (bool programming : {false, true})
      for (const Entry& earlier : Entries(path_, programming))
        if (earlier.bench == StoredBench(entry.bench) && earlier.bus == entry.bus && earlier.slot == entry.slot)
          return earlier;
    PreferencesFile file(path_.c_str(), SectionOf(entry.programming));
    const std::string key = Key(entry.bench, entry.bus, entry.slot);
    if (!file.WriteString(key.c_str(), Value(entry).c_str())) throw Error(path_ + ": cannot record the EEPROM's rewrite");
  } catch (const safe_file::Error& e) {
    throw Error(e.what());
  }
  return std::nullopt;
}

void EepromTestJournal::Clear(const std::string& bench, int bus, int slot) {
  if (!Kept()) return;
  try {
    FileLock lock(path_ + ".lock");
    Remove(path_, false, bench, bus, slot);
    Remove(path_, true, bench, bus, slot);
  } catch (const safe_file::Error& e) {
    throw Error(e.what());
  }
}

void EepromTestJournal::ClearProgramming(const std::string& bench, int bus, int slot) {
  if (!Kept()) return;
  try {
    FileLock lock(path_ + ".lock");
    Remove(path_, true, bench, bus, slot);
  } catch (const safe_file::Error& e) {
    throw Error(e.what());
  }
}

std::vector<EepromTestJournal::Entry> EepromTestJournal::Unfinished(const std::string& bench) const {
  std::vector<Entry> out;
  if (!Kept()) return out;
  for (bool programming : {false, true})
    for (const Entry& entry : Entries(path_, programming))
      if (entry.bench == StoredBench(bench) && !ProcessRunning(entry.pid)) out.push_back(entry);
  return out;
}
