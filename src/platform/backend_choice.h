#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "pci/pci_system.h"

// A bench that cannot be used: a bench file with an error, a backend that does
// not open.
struct BackendChoiceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A state directory that cannot be made: a fault of the PC the program runs
// on, as a state directory that cannot be written is, not of the options.
struct StateDirectoryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The backend every front end offers: the built-in simulated bench (empty
// name), "qemu" for QEMU's emulated 21143, "hw" for this PC through the
// orvanedrive module, "vfio" for this PC through the kernel's vfio-pci, or a bench file describing a simulated PC or a QEMU
// machine. Answers it opened and scanned; throws BackendChoiceError, or
// BackendFailure when QEMU or the module does not come up. `allowNon21143`
// lets writing commands on "hw" touch functions other than 21143s.
std::unique_ptr<PCI_System> OpenBackend(const std::string& bench, bool allowNon21143 = false);

// Where the program keeps its state (the built-in bench's EEPROMs, the EEPROM
// test journal): $ORVDIAG_STATE_DIR, else the user's state directory, made if
// missing. Empty when none is set; throws StateDirectoryError when it cannot be made.
std::string StateDirectory();
// The same, or empty when it cannot be made (then nothing is journalled).
std::string StateDirectoryIfAny();

// How the EEPROM test journal names the bench --bench chose: the same file
// from any directory.
std::string JournalBenchName(const std::string& bench);
