/*
 * Keeps the process-wide current guard, and wraps a test's EEPROM writes in a scoped Begin/End
 * pair when one is set.
 */
#include "cards/eeprom_write_guard.h"

namespace {
EepromWriteGuard* current = nullptr;
}  // namespace

EepromWriteGuard* EepromWriteGuard::Current() { return current; }
void EepromWriteGuard::SetCurrent(EepromWriteGuard* guard) { current = guard; }

GuardedEepromWrites::GuardedEepromWrites(PCI_Card& card, const uint16_t* image)
    : card_(card), guard_(EepromWriteGuard::Current()) {
  if (guard_ != nullptr) refusal_ = guard_->Begin(card_, image);
  // After a refusal the guard is dropped, so the destructor never calls End for a Begin that
  // failed.
  if (refusal_ != nullptr) guard_ = nullptr;
}

GuardedEepromWrites::~GuardedEepromWrites() {
  if (guard_ != nullptr) guard_->End(card_);
}
