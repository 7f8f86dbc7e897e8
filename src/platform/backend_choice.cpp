/*
 * Turns the --bench name into an opened PCI_System, and finds the directory the program keeps
 * state in. OpenBackend tries the keywords qemu, hw and vfio first, then the built-in bench for an
 * empty name, then a bench file. A bench file is offered to the QEMU loader before the simulated
 * one, and bench errors leave as BackendChoiceError. StateDirectory picks the first set
 * environment variable, creates that directory, and the built-in bench is handed its result.
 */
#include "platform/backend_choice.h"

#include <cstdlib>
#include <filesystem>

#include "pci/pci_system.h"
#include "platform/host_backends.h"
#include "platform/sim/sim_system.h"
#include "sim/bench.h"

// Where the built-in bench keeps its boards' EEPROMs, so that what one run
// programs the next run reads: $ORVDIAG_STATE_DIR, else the user's state
// directory (%LOCALAPPDATA%\orvdiag on Windows). Empty (no persistence) when
// none can be made.
std::string StateDirectory() {
  namespace fs = std::filesystem;
  fs::path dir;
  if (const char* state = std::getenv("ORVDIAG_STATE_DIR"); state && *state) {
    dir = state;
  } else if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    dir = fs::path(xdg) / "orvdiag";
  } else if (const char* local = std::getenv("LOCALAPPDATA"); local && *local) {  // Windows
    dir = fs::path(local) / "orvdiag";
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".local" / "state" / "orvdiag";
  } else {
    // With none of the four variables set there is nowhere to persist to, so the answer is empty
    // rather than an error.
    return {};
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) throw StateDirectoryError("cannot create the state directory " + dir.string() + ": " + error.message());
  return dir.string();
}

std::string StateDirectoryIfAny() {
  try {
    return StateDirectory();
  } catch (const StateDirectoryError&) {
    return {};
  }
}

std::string JournalBenchName(const std::string& bench) {
  if (bench.empty()) return "built-in";
  if (bench == "qemu" || bench == "hw" || bench == "vfio") return bench;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(bench, error);
  // Making the path absolute and normal lets "./b.toml" and "sub/../b.toml", run from one
  // directory, journal under one name; if that fails, the name is kept as given.
  return error ? bench : absolute.lexically_normal().string();
}

std::unique_ptr<PCI_System> OpenBackend(const std::string& bench, bool allowNon21143) {
  if (bench == "qemu") return OpenDefaultQemu();
  if (bench == "hw") return OpenHardware(allowNon21143);
  if (bench == "vfio") return OpenVfio(allowNon21143);
  std::unique_ptr<sim::Machine> machine;
  try {
    if (bench.empty()) {
      machine = sim::BuiltinBench({StateDirectory()});
    } else {
      const std::string text = sim::ReadBenchFile(bench);
      if (std::unique_ptr<PCI_System> qemu = OpenQemuBench(text, bench)) return qemu;
      machine = sim::LoadBenchText(text, bench);
    }
  } catch (const sim::BenchError& error) {
    throw BackendChoiceError(error.what());
  }
  auto system = std::make_unique<SimSystem>(std::move(machine));
  if (const char* message = system->Open()) throw BackendChoiceError(std::string("cannot open the bench: ") + message);
  return system;
}
