// A MAC pool in the records database, as `eeprom program --pool` takes
// addresses from it: each reservation names the run, the station and the board.
#include <unistd.h>

#include <memory>

#include "app/address_pool.h"
#include "app/shell_quote.h"
#include "cli/records_commands.h"
#include "cli/records_database.h"
#include "cli/session.h"
#include "records/mac_pool_store.h"
#include "records/run_id.h"

namespace {

// The station's name as the pool records it: the host's name.
std::string StationName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "unknown station";
  return name;
}

// A pool that cannot do it is the pool's error; a database that cannot be
// reached, or fails, is a fault of the line.
template <typename Work>
auto Guarded(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const records::PoolError& e) {
    throw AddressPool::Error(e.what());
  } catch (const records::Error& e) {
    throw AddressPool::Unreachable(e.what());
  }
}

class DatabaseAddressPool : public AddressPool {
 public:
  DatabaseAddressPool(const GlobalOptions& options, std::string name, std::string runId)
      : database_(OpenRecordsDatabase(options)),
        store_(*database_),
        name_(std::move(name)),
        runId_(runId.empty() ? records::NewRunId() : std::move(runId)),
        station_(StationName()),
        dbOption_(DatabaseOptionText(options)) {}

  EthernetAddress Peek() override {
    return Guarded([&] { return EthernetAddress(store_.Peek(name_)); });
  }
  EthernetAddress Take(const Claim& claim) override {
    return Guarded([&] { return EthernetAddress(store_.Reserve(name_, {runId_, station_, claim.board})); });
  }
  void MarkUsed(const EthernetAddress& address) override {
    Guarded([&] { store_.Issue(name_, address.GetValue()); });
  }
  void Return(const EthernetAddress& address, const std::string&) override {
    Guarded([&] { store_.GiveBack(name_, address.GetValue()); });
  }
  std::string Label() const override { return "MAC pool \"" + name_ + "\" (records database " + database_->Description() + ")"; }
  std::string GiveBackCommand(const EthernetAddress& address) const override {
    return "orvdiag " + dbOption_ + "eeprom give-back --pool " + ShellQuoted(name_) + " --mac " + address.Format();
  }

 private:
  std::unique_ptr<records::Database> database_;
  records::MacPoolStore store_;
  std::string name_;
  std::string runId_;
  std::string station_;
  std::string dbOption_;
};

}  // namespace

std::unique_ptr<AddressPool> OpenDatabaseAddressPool(const GlobalOptions& options, const std::string& name,
                                                     const std::string& runId) {
  return std::make_unique<DatabaseAddressPool>(options, name, runId);
}
