#include "gui/eeprom_restore_offer.h"

#include "app/unfinished_eeprom_tests.h"
#include "gui/message_box.h"

namespace gui {

void OfferEepromRestores(QWidget* parent, UnfinishedEepromTests& tests) {
  for (const EepromTestJournal::Entry& entry : tests.Entries())
    if (AskQuestion(parent, tests.Question(entry))) tests.Restore(entry);
  tests.LeaveOutUnrestored();
}

}  // namespace gui
