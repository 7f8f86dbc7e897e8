// A build without the records database (the Windows cross build, which has
// no SOCI): no pool commands, and `--pool` says why it cannot be used.
#include "app/address_pool.h"
#include "cli/recording.h"
#include "cli/records_commands.h"
#include "cli/session.h"

namespace {
const char* const kNoRecords = "this build of orvdiag has no records database; take addresses from a pool file (--mac-pool)";
}

void AddPoolCommands(CLI::App&, const GlobalOptions&, CommandRunner&) {}

std::unique_ptr<AddressPool> OpenDatabaseAddressPool(const GlobalOptions&, const std::string&, const std::string&) {
  throw UsageError(kNoRecords);
}

std::string GiveBackToDatabasePool(const GlobalOptions&, const std::string&, const std::string&) {
  throw UsageError(kNoRecords);
}

// Nothing is recorded: there is nowhere to record it.
void AddRecordsCommands(CLI::App&, const GlobalOptions&, CommandRunner&) {}

namespace cli_recording {
void Start(const GlobalOptions&, const std::string&, const std::string&) {}
RunRecorder* Recorder() { return nullptr; }
void End(int) {}
std::string CommandLine(int, char**) { return {}; }
}  // namespace cli_recording
