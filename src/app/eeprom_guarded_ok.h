#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_message.h"
#include "app/eeprom_production.h"

class EEPROMDialog;
class PCI_Card;
class RunRecorder;

// The EEPROM dialog's OK as the operators' window runs it, with the protection
// `eeprom program` gives and through the same programming path: the address
// must read exactly as typed, a multicast or all-zero address is programmed
// only after the operator says yes to it, the old image is saved before the
// first write and the new one is read back after the last. What went wrong is
// shown in the dialog's messages; what was done is told in lines for the
// results log.
class GuardedEepromOk {
 public:
  static constexpr const char* kCaption = "EEPROM Programming";

  GuardedEepromOk(EEPROMDialog& dialog, PCI_Card& card, std::string backupDirectory = ".");

  // A Yes/No question to the operator; true for Yes. Null answers No.
  std::function<bool(const DialogMessage&)> confirm;
  // Unix seconds, for the backup's name; the real clock unless set.
  std::function<int64_t()> now;
  // Records each programming tried as a run of its own (null: not recorded).
  RunRecorder* recorder = nullptr;

  // True when the board was programmed and verified: the dialog closes.
  bool Run();
  const eeprom_production::Result& Outcome() const { return result_; }
  // What was written and where the old image is, or why programming failed;
  // empty when nothing was tried (bad input, or the operator said no).
  const std::vector<std::string>& LogLines() const { return lines_; }

 private:
  EEPROMDialog& dialog_;
  PCI_Card& card_;
  std::string backupDirectory_;
  eeprom_production::Result result_;
  std::vector<std::string> lines_;
};
