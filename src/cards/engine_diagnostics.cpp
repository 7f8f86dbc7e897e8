/*
 * Writes one diagnostic line about a card's packet engine: the board, the step and three
 * controller registers.
 */
#include "cards/engine_diagnostics.h"

#include "hw/adapter.h"
#include "pci/board_name.h"
#include "pci/diagnostics.h"
#include "pci/pci_system.h"
#include "pci/sys_access.h"

void LogEngineState(const Adapter* adapter, const char* when) {
  if (!diagnostics::Enabled()) return;
  PCI_System* system = adapter->host;
  // CSRn sits at byte offset 8n in memory space: CSR5 at 0x28, CSR6 at 0x30, CSR12 at 0x60. Logs
  // nothing when diagnostics are off.
  diagnostics::Line("engine %s %s: CSR5=%08x CSR6=%08x CSR12=%08x%s%s",
                    BoardName(system->selectedBus, system->selectedDevice).c_str(), when, sys_mem_read(system, 0x28),
                    sys_mem_read(system, 0x30),
                    sys_mem_read(system, 0x60), adapter->lasterror ? " reason: " : "",
                    adapter->lasterror ? adapter->lasterror : "");
}
