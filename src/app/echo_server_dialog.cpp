/*
 * Runs the card's echo server for the dialog: Open starts it, Poll steps it for a time budget, and
 * Done stops it.
 */
#include "app/echo_server_dialog.h"

#include "cards/pci_card.h"
#include "pci/pci_system.h"

bool EchoServerDialog::Open() {
  if (const char* failure = server_.Start(choosePort)) {
    messages.Show(failure, kEngineFailureCaption);
    endCode_ = kEndEngineFailure;
    return false;
  }
  return true;
}

void EchoServerDialog::Poll(uint64_t budgetMicros) {
  if (!server_.IsRunning()) return;
  PCI_System& system = *server_.card->system;
  const uint64_t start = system.MonotonicMicroseconds();
  // A do-while, so one Step runs even when budgetMicros is zero.
  do {
    server_.Step();
  } while (system.MonotonicMicroseconds() - start < budgetMicros);
}

void EchoServerDialog::Done() {
  server_.Stop();
  endCode_ = kEndDone;
}
