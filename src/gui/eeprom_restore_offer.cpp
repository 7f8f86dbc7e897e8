/*
 * Passes the unfinished EEPROM tests a callback that asks each of their questions in a message box
 * over parent.
 */
#include "gui/eeprom_restore_offer.h"

#include "app/unfinished_eeprom_tests.h"
#include "gui/message_box.h"

namespace gui {

void OfferEepromRestores(QWidget* parent, UnfinishedEepromTests& tests) {
  tests.Offer([parent](const DialogMessage& question) { return AskQuestion(parent, question); });
}

}  // namespace gui
