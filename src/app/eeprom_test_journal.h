#pragma once
#include <stdexcept>
#include <string>
#include <vector>

// The record of EEPROM tests that are running or were cut short, kept in the
// state directory (eeprom-journal.ini), so that a command run after a kill or
// a power cut can say which board lost its image and where the copy is. A
// board is named by its bench and its bus:slot. Every change is made under an
// exclusive lock, as several processes may test boards at once.
class EepromTestJournal {
 public:
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  struct Entry {
    std::string bench;   // "built-in", "qemu" or the bench file's path
    int bus = 0;
    int slot = 0;
    std::string backup;  // the copy of the image taken before the test
    std::string started; // UTC, YYYY-MM-DDTHH:MM:SSZ
    long pid = 0;        // the process that ran the test
    // Set for an EEPROM being programmed (or restored) rather than tested: the
    // --detect name of the model the board was written as ("r51", "r83"), as
    // a half-written board may no longer be detected as one.
    std::string programmedAs = {};
  };

  // The journal in `stateDirectory`; an empty directory keeps no journal.
  explicit EepromTestJournal(std::string stateDirectory);

  bool Kept() const { return !path_.empty(); }
  // Records a test that is about to write; an entry already there for the
  // board (an earlier test that never ended) is kept, as its copy is the one
  // that holds the board's real image. Throws Error.
  void Record(const Entry& entry);
  // Removes the board's entry. Throws Error.
  void Clear(const std::string& bench, int bus, int slot);
  // Removes the board's programming entry (one with programmedAs). Throws Error.
  void ClearProgramming(const std::string& bench, int bus, int slot);
  // The entries of a bench whose process is no longer running, tests first.
  std::vector<Entry> Unfinished(const std::string& bench) const;

 private:
  std::string path_;
};
