#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The record of EEPROM tests and programmings that are running or were cut
// short, kept in the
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
    std::string model = {};  // "r51" or "r83" as --detect reads it; empty when not known
    // The board's EEPROM was being programmed or restored, not tested: the
    // file holds the whole image to write back.
    bool programming = false;
  };

  // The journal in `stateDirectory`; an empty directory keeps no journal.
  explicit EepromTestJournal(std::string stateDirectory);

  bool Kept() const { return !path_.empty(); }
  // Records a test or a programming that is about to write. An entry already
  // there for the board, of either kind (one that never ended, or one still
  // running), is kept and answered, and nothing is recorded: its file is the
  // one that holds a whole image for the board. Throws Error.
  std::optional<Entry> Record(const Entry& entry);
  // Removes the board's entries of both kinds: it holds a whole image again.
  // Throws Error.
  void Clear(const std::string& bench, int bus, int slot);
  // Removes the board's programming entry only. Throws Error.
  void ClearProgramming(const std::string& bench, int bus, int slot);
  // The entries of a bench whose process is no longer running, tests first.
  std::vector<Entry> Unfinished(const std::string& bench) const;

 private:
  std::string path_;
};
