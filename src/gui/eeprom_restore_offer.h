#pragma once

class QWidget;
class UnfinishedEepromTests;

namespace gui {

// Asks about each EEPROM test an earlier run left unfinished whether its
// board's image is to be written back now, restores those the operator says
// yes to, and leaves the others out of the first selection.
void OfferEepromRestores(QWidget* parent, UnfinishedEepromTests& tests);

}  // namespace gui
