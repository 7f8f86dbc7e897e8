// `orvdiag pool`: the MAC pools in the records database, shared by every
// station of a line: create one, import a pool file, show what became of its
// addresses.
#include <nlohmann/json.hpp>

#include "app/mac_pool.h"
#include "app/shell_quote.h"
#include "cli/address_option.h"
#include "cli/records_commands.h"
#include "cli/records_database.h"
#include "cli/session.h"
#include "production/preferences_file.h"
#include "records/mac_pool_store.h"

namespace {

// Pool name that create and import fall back to when --name is absent or empty. Status does not
// use it, because an empty name there means every pool.
constexpr const char* kDefaultPool = "default";

// One instance is shared by the create, import and status subcommands. CLI11 fills its fields, and
// only status's --json flag sets json.
struct PoolOptions {
  std::string name;
  std::string first;
  std::string last;
  std::string file;
  bool json = false;
};

// Renders a raw 64-bit address value, as the pool records hold it, through EthernetAddress's own
// formatting.
std::string Format(uint64_t address) { return EthernetAddress(address).Format(); }

// The whole text must be the six-field form (as a pool file's values are checked).
bool ParseStrict(const std::string& text, EthernetAddress& out) {
  // Parse alone may accept spellings other than the six-field form. Comparing the lowercased input
  // with Format's output refuses any text that differs from it in anything but letter case, even
  // when Parse accepted it.
  if (!out.Parse(text)) return false;
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == out.Format();
}

// A pool request that cannot be met is the operator's to fix (exit status 2);
// a database that cannot be reached passes on (exit status 3).
template <typename Work>
auto PoolRequest(Work work) {
  // Only records::PoolError is turned into UsageError. Every other exception, such as a database
  // failure, propagates unchanged. The work's return value passes through, which lets RunStatus
  // return a PoolStatus from it.
  try {
    return work();
  } catch (const records::PoolError& e) {
    throw UsageError(e.what());
  }
}

// Both addresses are parsed before the database is opened, so bad option text fails without
// touching the records. Whether last lies at or above first is left to store.Create.
int RunCreate(const GlobalOptions& options, const PoolOptions& o) {
  const EthernetAddress first = ParseAddressOption("--first", o.first);
  const EthernetAddress last = ParseAddressOption("--last", o.last);
  const auto db = OpenRecordsDatabase(options);
  records::MacPoolStore store(*db);
  PoolRequest([&] {
    store.Create(o.name, first.GetValue(), last.GetValue());
    return 0;
  });
  // Computed only after Create succeeded. For example, first 02:00:00:00:00:10 and last
  // 02:00:00:00:00:1f give 0x1f - 0x10 + 1 = 16 addresses.
  const uint64_t count = last.GetValue() - first.GetValue() + 1;
  // Only the global --json is consulted here. The replace error handler keeps a name that is not
  // UTF-8 from making dump throw.
  if (options.json)
    std::printf("%s\n", nlohmann::json{{"pool", o.name}, {"first", first.Format()}, {"last", last.Format()},
                                       {"addresses", count}, {"passed", true}}
                            .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                            .c_str());
  else
    std::printf("MAC pool \"%s\" created in %s: %s to %s (%llu addresses)\n", o.name.c_str(), db->Description().c_str(),
                first.Format().c_str(), last.Format().c_str(), static_cast<unsigned long long>(count));
  return kExitOk;
}

// "reserved 2026-12-11T03:15:00Z for board 0:3 R83" as the pool file notes it.
records::PoolAddress FromNote(uint64_t address, const std::string& note, const std::string& file) {
  // A pool file does not name the station that made a note, so every imported entry is credited to
  // the file itself.
  records::PoolAddress entry;
  entry.address = address;
  entry.station = "imported from " + file;
  // Everything after the ten characters of "for board " becomes the board. A note without that
  // phrase is kept whole as the board.
  const size_t board = note.find("for board ");
  entry.board = board == std::string::npos ? note : note.substr(board + 10);
  // The note's time, "YYYY-MM-DDTHH:MM:SSZ", in the records' form.
  const size_t space = note.find(' ');
  // The time must start right after the first space: 'T' 11 characters past the space and 'Z' 20
  // past it, with the 19 characters between them copied. Any note not of that shape leaves
  // changedAt at its default.
  if (space != std::string::npos && note.size() >= space + 21 && note[space + 11] == 'T' && note[space + 20] == 'Z')
    entry.changedAt = note.substr(space + 1, 19) + ".000Z";
  return entry;
}

// All three sections are read from the same file: the main section for next and last, the
// reservations, and the given-back addresses. Every problem is thrown as UsageError, before
// RunImport opens any database.
records::ImportedPool ReadPoolFile(const PoolOptions& o) {
  const PreferencesFile main(o.file.c_str(), MacPool::kSection);
  // Prefix for the error messages below, naming the file and its main section.
  const std::string where = main.HostPath() + " [" + MacPool::kSection + "]";
  if (!main.FileExists()) throw UsageError("the MAC pool file " + main.HostPath() + " cannot be read");
  // Values are checked strictly, and the error names the key or kind of entry that held the bad
  // text.
  const auto address = [&](const std::string& text, const std::string& what) {
    EthernetAddress value;
    if (!ParseStrict(text, value))
      throw UsageError(where + " " + what + " is \"" + text + "\", not an address of the form xx:xx:xx:xx:xx:xx");
    return value.GetValue();
  };
  records::ImportedPool pool;
  std::string lastText;
  // --last overrides the file's last address. Without --last, the file must carry the key.
  if (!o.last.empty())
    pool.last = ParseAddressOption("--last", o.last).GetValue();
  else if (main.ReadString(MacPool::kLastKey, lastText, ""))
    pool.last = address(lastText, std::string("\"") + MacPool::kLastKey + "\"");
  else
    throw UsageError(where + " has no \"" + MacPool::kLastKey + "\": give the pool's last address with --last");
  std::string nextText;
  if (!main.ReadString(MacPool::kNextKey, nextText, ""))
    throw UsageError(where + " has no \"" + MacPool::kNextKey + "\"");
  // The used-up marker becomes last + 1. That value is what the "next > last" tests in RunImport
  // and RunStatus read as "(used up)".
  pool.next = nextText == MacPool::kUsedUp ? pool.last + 1 : address(nextText, std::string("\"") + MacPool::kNextKey + "\"");
  // Each key in the reserved section is an address, and its value is the note parsed by FromNote.
  for (const auto& [text, note] : PreferencesFile(o.file.c_str(), MacPool::kReservedSection).ReadSection())
    pool.reserved.push_back(FromNote(address(text, "reservation"), note, main.HostPath()));
  for (const auto& [text, note] : PreferencesFile(o.file.c_str(), MacPool::kReturnedSection).ReadSection()) {
    records::PoolAddress entry = FromNote(address(text, "given-back address"), note, main.HostPath());
    // A given-back address keeps its note's time but belongs to no board.
    entry.board.clear();
    pool.givenBack.push_back(entry);
  }
  // The first address: as given, else the lowest the file shows.
  pool.first = std::min(pool.next, pool.last);
  for (const auto* list : {&pool.reserved, &pool.givenBack})
    for (const auto& entry : *list) pool.first = std::min(pool.first, entry.address);
  if (!o.first.empty()) pool.first = ParseAddressOption("--first", o.first).GetValue();
  return pool;
}

// The file is read and checked before the database is opened. The summary printed afterwards
// reports the values read from the file.
int RunImport(const GlobalOptions& options, const PoolOptions& o) {
  const records::ImportedPool pool = ReadPoolFile(o);
  const auto db = OpenRecordsDatabase(options);
  records::MacPoolStore store(*db);
  PoolRequest([&] {
    store.Import(o.name, pool);
    return 0;
  });
  // Only the global --json is consulted, as in RunCreate.
  if (options.json)
    std::printf("%s\n", nlohmann::json{{"pool", o.name}, {"first", Format(pool.first)}, {"last", Format(pool.last)},
                                       {"next", Format(pool.next)}, {"reserved", pool.reserved.size()},
                                       {"given_back", pool.givenBack.size()}, {"passed", true}}
                            .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                            .c_str());
  else
    std::printf("MAC pool \"%s\" imported from %s into %s: %s to %s, next %s, %zu reserved, %zu given back\n",
                o.name.c_str(), o.file.c_str(), db->Description().c_str(), Format(pool.first).c_str(),
                Format(pool.last).c_str(), pool.next > pool.last ? "(used up)" : Format(pool.next).c_str(),
                pool.reserved.size(), pool.givenBack.size());
  return kExitOk;
}

// Each entry's changedAt appears as "since". An empty run id appears as an empty string, not null.
nlohmann::json AddressesJson(const std::vector<records::PoolAddress>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& entry : list)
    out.push_back({{"address", Format(entry.address)}, {"since", entry.changedAt}, {"run_id", entry.runId},
                   {"station", entry.station}, {"board", entry.board}});
  return out;
}

// An empty --name asks the store for every pool's name. Either the global --json or status's own
// --json selects one JSON document for all pools, printed at the end.
int RunStatus(const GlobalOptions& options, const PoolOptions& o) {
  const auto db = OpenRecordsDatabase(options);
  records::MacPoolStore store(*db);
  const std::vector<std::string> names = o.name.empty() ? store.Names() : std::vector<std::string>{o.name};
  // Inserted directly before "eeprom" in the give-back hint, so the suggested command reaches the
  // same database.
  const std::string dbOption = DatabaseOptionText(options);
  nlohmann::json pools = nlohmann::json::array();
  // Only text output reports an empty database. JSON output then prints an empty pools array.
  if (names.empty() && !(options.json || o.json))
    std::printf("The records database %s holds no MAC pool (orvdiag pool create makes one)\n",
                db->Description().c_str());
  for (const std::string& name : names) {
    // A PoolError from Status, for instance about a named pool, becomes a usage error through
    // PoolRequest.
    const records::PoolStatus s = PoolRequest([&] { return store.Status(name); });
    const std::string next = s.next > s.last ? "(used up)" : Format(s.next);
    // The JSON entry is built for every pool, even when the output is text.
    pools.push_back({{"name", s.name}, {"first", Format(s.first)}, {"last", Format(s.last)}, {"next", next},
                     {"created_at", s.createdAt}, {"free", s.free}, {"reserved", s.reserved}, {"issued", s.issued},
                     {"given_back", s.givenBack}, {"reserved_addresses", AddressesJson(s.reservedAddresses)},
                     {"given_back_addresses", AddressesJson(s.givenBackAddresses)}});
    // In JSON mode the per-pool text is skipped. The collected array is printed after the loop.
    if (options.json || o.json) continue;
    std::printf("MAC pool \"%s\": %s to %s, created %s\n", s.name.c_str(), Format(s.first).c_str(),
                Format(s.last).c_str(), s.createdAt.c_str());
    std::printf("  Next address: %s\n", next.c_str());
    std::printf("  Free: %llu\n  Reserved: %llu\n  Issued: %llu\n  Given back: %llu\n",
                static_cast<unsigned long long>(s.free), static_cast<unsigned long long>(s.reserved),
                static_cast<unsigned long long>(s.issued), static_cast<unsigned long long>(s.givenBack));
    // Each reservation comes with a ready-to-run give-back command. The pool name is shell-quoted,
    // and a missing run id shows as "-".
    for (const auto& entry : s.reservedAddresses)
      std::printf("  Reserved %s since %s for board %s, station %s, run %s; once the board is known not to carry "
                  "it, give it back with: orvdiag %seeprom give-back --pool %s --mac %s\n",
                  Format(entry.address).c_str(), entry.changedAt.c_str(), entry.board.c_str(), entry.station.c_str(),
                  entry.runId.empty() ? "-" : entry.runId.c_str(), dbOption.c_str(), ShellQuoted(s.name).c_str(),
                  Format(entry.address).c_str());
    for (const auto& entry : s.givenBackAddresses)
      std::printf("  Given back %s since %s\n", Format(entry.address).c_str(), entry.changedAt.c_str());
  }
  if (options.json || o.json)
    std::printf("%s\n", nlohmann::json{{"database", db->Description()}, {"pools", pools}}
                            .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                            .c_str());
  return kExitOk;
}

}  // namespace

// Not file-local, so other commands can call it. The address is parsed before the database is
// opened. The result is returned as a message rather than printed, and pool errors become usage
// errors.
std::string GiveBackToDatabasePool(const GlobalOptions& options, const std::string& name, const std::string& text) {
  const EthernetAddress address = ParseAddressOption("--mac", text);
  const auto db = OpenRecordsDatabase(options);
  records::MacPoolStore store(*db);
  PoolRequest([&] {
    store.GiveBack(name, address.GetValue());
    return 0;
  });
  return "MAC pool \"" + name + "\": " + address.Format() + " given back";
}

// The callbacks do not do the work: each stores a closure in `run`. The closure holds `o` by
// shared_ptr, so the options outlive this function, and `options` by reference, so it must outlive
// `run`. With require_subcommand(1), only one subcommand fills the shared `o` per invocation.
void AddPoolCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto o = std::make_shared<PoolOptions>();
  auto* pool = app.add_subcommand(
      "pool", "The MAC pools in the records database, which every station of a line shares (see --db)");
  pool->require_subcommand(1);

  auto* create = pool->add_subcommand("create", "Make a new MAC pool from --first to --last");
  create->add_option("--first", o->first, "The pool's first address, xx:xx:xx:xx:xx:xx")->required();
  create->add_option("--last", o->last, "The pool's last address, xx:xx:xx:xx:xx:xx")->required();
  // default_str changes only the help text. The empty name is replaced in the callback.
  create->add_option("--name", o->name, "The pool's name")->default_str(kDefaultPool);
  create->callback([&options, &run, o] {
    if (o->name.empty()) o->name = kDefaultPool;
    run = [&options, o] { return RunCreate(options, *o); };
  });

  auto* import = pool->add_subcommand(
      "import", "Make a new MAC pool from a pool file (as --mac-pool takes): its next and last address, its "
                "reservations and given-back addresses");
  import->add_option("FILE", o->file, "The pool file")->required();
  import->add_option("--name", o->name, "The new pool's name")->default_str(kDefaultPool);
  import->add_option("--first", o->first, "The pool's first address (default: the lowest the file shows)");
  import->add_option("--last", o->last, "The pool's last address (default: the file's \"Last Address\")");
  import->callback([&options, &run, o] {
    if (o->name.empty()) o->name = kDefaultPool;
    run = [&options, o] { return RunImport(options, *o); };
  });

  auto* status = pool->add_subcommand(
      "status", "How many addresses of each pool are free, reserved, issued and given back, and every reserved one");
  // No default here: an empty name makes RunStatus report every pool.
  status->add_option("--name", o->name, "Only this pool (default: every pool)");
  status->add_flag("--json", o->json, "Print a machine-readable JSON report");
  status->callback([&options, &run, o] { run = [&options, o] { return RunStatus(options, *o); }; });
}
