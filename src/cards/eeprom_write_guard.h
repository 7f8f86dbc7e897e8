#pragma once
#include <cstdint>

class PCI_Card;

// Told before a test overwrites a board's EEPROM with patterns and after the
// test has put the image back, so that the image survives a test that never
// ends (a kill, a power cut): the front end keeps a copy and a record of the
// run, and holds back Ctrl-C until the image is back. One guard serves the
// whole process; without one the tests write unguarded.
class EepromWriteGuard {
 public:
  virtual ~EepromWriteGuard() = default;
  // `image`: the 64 words read before the test. Null to go on, or why the
  // test must not write (no copy could be kept).
  virtual const char* Begin(PCI_Card& card, const uint16_t* image) = 0;
  // The test is over; the guard checks that the image is back.
  virtual void End(PCI_Card& card) = 0;

  static EepromWriteGuard* Current();
  static void SetCurrent(EepromWriteGuard* guard);
};

// Begin on construction when a guard is set, End on destruction (also when
// the test ends by a thrown text).
class GuardedEepromWrites {
 public:
  GuardedEepromWrites(PCI_Card& card, const uint16_t* image);
  ~GuardedEepromWrites();
  GuardedEepromWrites(const GuardedEepromWrites&) = delete;
  GuardedEepromWrites& operator=(const GuardedEepromWrites&) = delete;

  // Why the guard refused the writes; null when they may go ahead.
  const char* Refusal() const { return refusal_; }

 private:
  PCI_Card& card_;
  EepromWriteGuard* guard_;
  const char* refusal_ = nullptr;
};
