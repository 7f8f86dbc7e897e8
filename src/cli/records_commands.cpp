// The line's records on the command line: a board's history, a run, the
// runs of a period, the spool sent on, and the line report.
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/run_recorder.h"
#include "cli/address_option.h"
#include "cli/commands.h"
#include "cli/records_database.h"
#include "cli/session.h"
#include "platform/backend_choice.h"
#include "production/ethernet_address.h"
#include "records/database.h"
#include "records/errors.h"
#include "records/line_report.h"
#include "records/report_render.h"
#include "records/run_store.h"
#include "records/stored_run_sink.h"

namespace {

// Shared by records show, records list and report. stationGiven tells an absent --station from one
// given with an empty value.
struct RecordsOptions {
  std::string mac;
  std::string runId;
  std::string since;
  std::string until;
  std::string station;
  bool stationGiven = false;
  bool failed = false;
  bool csv = false;
  std::string html;
};

// The records database the options choose; a database that cannot be used
// ends the command with one line and exit status 3.
struct OpenError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only failures while opening are wrapped as OpenError. Errors thrown later keep their own type,
// and Guarded reports both the same way.
std::unique_ptr<records::Database> OpenRecords(const GlobalOptions& options) {
  try {
    return OpenRecordsDatabase(options);
  } catch (const records::Error& e) {
    throw OpenError(e.what());
  } catch (const StateDirectoryError& e) {
    throw OpenError(e.what());
  }
}

// Runs a records command: a database failure is one line and exit status 3.
int Guarded(const std::function<int()>& body) {
  // Each caught failure prints one line to stderr and yields kExitBackend. UsageError and anything
  // else uncaught propagate. The body's own status, such as kExitFailed for a record not found,
  // passes through.
  try {
    return body();
  } catch (const OpenError& e) {
    std::fprintf(stderr, "orvdiag: %s\n", e.what());
  } catch (const records::Error& e) {
    std::fprintf(stderr, "orvdiag: %s\n", e.what());
  } catch (const soci::soci_error& e) {
    std::fprintf(stderr, "orvdiag: the records database failed: %s\n", e.what());
  } catch (const StateDirectoryError& e) {
    std::fprintf(stderr, "orvdiag: %s\n", e.what());
  }
  return kExitBackend;
}

// A date or UTC time as the records write them: YYYY-MM-DD, optionally
// followed by THH, THH:MM, THH:MM:SS ...
void CheckDate(const char* option, const std::string& text) {
  // An empty text means no bound. At least 10 characters are required, and the text is matched
  // against the shape only as far as both go, so any prefix of the shape of 10 or more characters
  // passes. Characters beyond the 19th are not checked.
  if (text.empty()) return;
  static const std::string shape = "dddd-dd-ddTdd:dd:dd";
  bool ok = text.size() >= 10;
  for (size_t i = 0; ok && i < text.size() && i < shape.size(); ++i)
    ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == shape[i];
  if (!ok) throw UsageError(std::string(option) + " takes a UTC date YYYY-MM-DD or time YYYY-MM-DDTHH:MM:SS, not \"" + text + "\"");
}

// Masks to 16 bits: 0x1011 gives "1011", and -1 gives "ffff".
std::string Hex4(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value) & 0xffffu);
  return text;
}

// Three decimals: 1.5 gives "1.500 s".
std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", value);
  return text;
}

// ---- Text and JSON of runs and boards ----

std::string RunLine(const records::RunRecord& run) {
  // An unfinished run shows "-" as its end. The exit status is left out when the record has none.
  std::string line = "Run " + run.runId + " " + run.startedAt + " to " + (run.endedAt.empty() ? "-" : run.endedAt) +
                     " " + run.state;
  if (run.exitStatus) line += ", exit status " + std::to_string(*run.exitStatus);
  line += "\n  Station " + run.station + ", operator " + run.operatorName + ", orvdiag " + run.programVersion + ", " +
          run.backend + " bench " + run.bench + ", process " + std::to_string(run.pid);
  line += "\n  Command: " + run.command;
  return line;
}

std::string BoardLines(const records::BoardRecord& b) {
  std::string text = "  Board " + std::to_string(b.boardNo) + ": " + std::to_string(b.bus) + ":" +
                     std::to_string(b.slot) + " " + b.model + " " + Hex4(b.vendorId) + ":" + Hex4(b.deviceId) +
                     " subsystem " + Hex4(b.subsystemVendorId) + ":" + Hex4(b.subsystemId) + " revision " +
                     std::to_string(b.revision) + (b.phyId.empty() ? "" : " PHY " + b.phyId) + "\n";
  // checksumsGood is three-way: absent prints "not read", otherwise "good" or "BAD".
  text += "    Address " + (b.addressBefore.empty() ? "-" : b.addressBefore) + " -> " +
          (b.addressAfter.empty() ? "-" : b.addressAfter) + ", EEPROM checksums " +
          (b.checksumsGood ? (*b.checksumsGood ? "good" : "BAD") : "not read") + ", " + b.outcome;
  // The duration is shown only for a board that has ended.
  if (!b.endedAt.empty()) text += " in " + Seconds(b.seconds);
  text += "\n";
  for (const records::TestRecord& t : b.tests) {
    text += std::string("    ") + (t.passed ? "Passed " : "FAILED ") + t.name + " (" + Seconds(t.seconds) + ")";
    // Echo figures appear only when framesSent is recorded. The other counters then default to 0.
    if (t.framesSent) {
      char figures[128];
      std::snprintf(figures, sizeof figures, ": %lld sent, %lld received, %lld errors, %.1f Mbit/s",
                    static_cast<long long>(*t.framesSent), static_cast<long long>(t.framesReceived.value_or(0)),
                    static_cast<long long>(t.errors.value_or(0)), t.mbits.value_or(0));
      text += figures;
    }
    text += "\n";
    if (!t.failure.empty()) {
      // Each failure line is indented on its own. Because the loop runs while start <= size, a
      // trailing newline adds a final empty indented line: "a\nb" gives "a" and "b", and "a\n"
      // gives "a" and "".
      size_t start = 0;
      while (start <= t.failure.size()) {
        const size_t end = t.failure.find('\n', start);
        text += "      " + t.failure.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  }
  return text;
}

// Empty text becomes JSON null, so readers can tell "not recorded" from a value.
nlohmann::json OrNull(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

nlohmann::json RunJson(const records::RunRecord& run) {
  return {{"run_id", run.runId},         {"station", run.station},
          {"operator", run.operatorName}, {"program_version", run.programVersion},
          {"backend", run.backend},       {"bench", run.bench},
          {"command", run.command},       {"pid", run.pid},
          {"started_at", run.startedAt},  {"ended_at", OrNull(run.endedAt)},
          {"exit_status", run.exitStatus ? nlohmann::json(*run.exitStatus) : nlohmann::json(nullptr)},
          {"state", run.state}};
}

// The echo object is present only for tests with framesSent. Ids are four-digit hex strings, as in
// the text output.
nlohmann::json BoardJson(const records::BoardRecord& b) {
  nlohmann::json tests = nlohmann::json::array();
  for (const records::TestRecord& t : b.tests) {
    nlohmann::json test = {{"name", t.name}, {"passed", t.passed}, {"seconds", t.seconds}, {"failure", OrNull(t.failure)}};
    if (t.framesSent)
      test["echo"] = {{"frames_sent", *t.framesSent},
                      {"frames_received", t.framesReceived.value_or(0)},
                      {"errors", t.errors.value_or(0)},
                      {"mbits", t.mbits.value_or(0)}};
    tests.push_back(test);
  }
  return {{"board_no", b.boardNo},
          {"bus", b.bus},
          {"slot", b.slot},
          {"model", b.model},
          {"vendor_id", Hex4(b.vendorId)},
          {"device_id", Hex4(b.deviceId)},
          {"subsystem_vendor_id", Hex4(b.subsystemVendorId)},
          {"subsystem_id", Hex4(b.subsystemId)},
          {"revision", b.revision},
          {"phy_id", OrNull(b.phyId)},
          {"address_before", OrNull(b.addressBefore)},
          {"address_after", OrNull(b.addressAfter)},
          {"checksums_good", b.checksumsGood ? nlohmann::json(*b.checksumsGood) : nlohmann::json(nullptr)},
          {"outcome", b.outcome},
          {"started_at", b.startedAt},
          {"ended_at", OrNull(b.endedAt)},
          {"seconds", b.seconds},
          {"tests", tests}};
}

// Names are bytes as the stations gave them; JSON carries text, so bytes that
// are not UTF-8 show there as U+FFFD (the text output shows them as given).
void PrintJson(const nlohmann::json& json) {
  std::printf("%s\n", json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

// ---- records show ----

int RunShow(const GlobalOptions& options, const RecordsOptions& o) {
  // Exactly one of --mac and --run is required. The address is parsed outside Guarded, so a bad
  // one is a usage error rather than exit status 3. Format gives the lookup a canonical spelling.
  if (o.mac.empty() == o.runId.empty()) throw UsageError("records show needs --mac ADDRESS or --run ID (one of them)");
  const std::string address = o.mac.empty() ? "" : ParseAddressOption("--mac", o.mac).Format();
  return Guarded([&] {
    auto db = OpenRecords(options);
    records::RunStore store(*db);
    if (!o.runId.empty()) {
      const std::optional<records::RunRecord> run = store.FindRun(o.runId);
      // A run that is not found is a failed check, exit status 1, not a database failure.
      if (!run) {
        std::fprintf(stderr, "orvdiag: the records hold no run %s\n", o.runId.c_str());
        return kExitFailed;
      }
      const std::vector<records::BoardRecord> boards = store.Boards(o.runId);
      if (options.json) {
        nlohmann::json out = RunJson(*run);
        out["boards"] = nlohmann::json::array();
        for (const records::BoardRecord& b : boards) out["boards"].push_back(BoardJson(b));
        PrintJson(out);
      } else {
        std::string text = RunLine(*run) + "\n";
        for (const records::BoardRecord& b : boards) text += BoardLines(b);
        std::fwrite(text.data(), 1, text.size(), stdout);
      }
      return kExitOk;
    }
    // Reached only when --mac was given, so address is non-empty here.
    const std::vector<records::BoardHistoryEntry> history = store.History(address);
    if (history.empty()) {
      std::fprintf(stderr, "orvdiag: the records hold no board with address %s\n", address.c_str());
      return kExitFailed;
    }
    if (options.json) {
      nlohmann::json out = {{"address", address}, {"records", nlohmann::json::array()}};
      for (const records::BoardHistoryEntry& e : history) {
        nlohmann::json entry = BoardJson(e.board);
        entry["run"] = RunJson(e.run);
        out["records"].push_back(entry);
      }
      PrintJson(out);
    } else {
      // Plural "records" unless there is exactly one record.
      std::string text = "Board " + address + ": " + std::to_string(history.size()) + " record" +
                         (history.size() == 1 ? "" : "s") + ", oldest first\n";
      for (const records::BoardHistoryEntry& e : history) text += RunLine(e.run) + "\n" + BoardLines(e.board);
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return kExitOk;
  });
}

// ---- records list ----

int RunList(const GlobalOptions& options, const RecordsOptions& o) {
  // Dates are checked before the database is opened, so a bad date is a usage error.
  CheckDate("--since", o.since);
  CheckDate("--until", o.until);
  return Guarded([&] {
    auto db = OpenRecords(options);
    // The station filter is set only when --station appeared, even if its value was empty.
    records::RunFilter filter{o.since, o.until, o.stationGiven ? std::optional(o.station) : std::nullopt, o.failed};
    const std::vector<records::RunListEntry> runs = records::RunStore(*db).List(filter);
    if (options.json) {
      nlohmann::json out = nlohmann::json::array();
      for (const records::RunListEntry& e : runs) {
        nlohmann::json run = RunJson(e.run);
        run["boards"] = e.boards;
        run["failed_boards"] = e.failedBoards;
        out.push_back(run);
      }
      // JSON output is one object holding the runs array. It is printed even when the array is
      // empty.
      PrintJson({{"runs", out}});
      return kExitOk;
    }
    std::string text;
    for (const records::RunListEntry& e : runs) {
      char counts[64];
      std::snprintf(counts, sizeof counts, "%d board%s, %d failed", e.boards, e.boards == 1 ? "" : "s", e.failedBoards);
      text += e.run.startedAt + "  " + e.run.runId + "  " + e.run.state + "  " + counts + "  station " + e.run.station +
              "  operator " + e.run.operatorName + "  " + e.run.command + "\n";
    }
    // Replaces the empty text, so the period with no runs is still reported.
    if (runs.empty()) text = "No run recorded in that period\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  });
}

// ---- records sync ----

int RunSync(const GlobalOptions& options) {
  return Guarded([&] {
    auto server = OpenRecords(options);
    // Only a PostgreSQL server has a local spool behind it. For a SQLite file the command reports
    // that and succeeds.
    if (server->GetEngine() != records::Engine::Postgresql) {
      std::printf("The records database is %s, a SQLite file: nothing is spooled for it\n",
                  server->Description().c_str());
      return kExitOk;
    }
    // StateDirectory may throw StateDirectoryError, which Guarded reports with exit status 3.
    auto spool = records::Database::Open(records::SpoolLocator(StateDirectory()));
    const int sent = records::SyncSpool(*spool, *server);
    std::printf("%d spooled run%s sent to %s\n", sent, sent == 1 ? "" : "s", server->Description().c_str());
    return kExitOk;
  });
}

// ---- report ----

int RunReport(const GlobalOptions& options, const RecordsOptions& o) {
  CheckDate("--since", o.since);
  CheckDate("--until", o.until);
  // The bools add up to the number of formats chosen; for example, --json together with --csv
  // gives 2 and is refused.
  if (options.json + o.csv + !o.html.empty() > 1) throw UsageError("report prints one of --json, --csv and --html");
  return Guarded([&] {
    auto db = OpenRecords(options);
    const records::LineReport report = records::ComputeReport(
        *db, {o.since, o.until, o.stationGiven ? std::optional(o.station) : std::nullopt});
    // --html writes the page instead of printing it. Checking the stream after close catches both
    // open and write failures.
    if (!o.html.empty()) {
      std::ofstream page(o.html, std::ios::binary | std::ios::trunc);
      const std::string html = records::ReportHtml(report, run_recording::UtcNow());
      page << html;
      page.close();
      // Guarded does not catch UsageError, so this failure leaves as a usage error, not exit
      // status 3.
      if (!page) throw UsageError("cannot write the report to " + o.html);
      std::printf("Report written to %s\n", o.html.c_str());
      return kExitOk;
    }
    // Text is the default when neither --json nor --csv was given.
    const std::string text = options.json ? records::ReportJson(report)
                             : o.csv      ? records::ReportCsv(report)
                                          : records::ReportText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  });
}

// The each callback marks --station as given whenever it appears, including with an empty value.
void AddPeriodOptions(CLI::App* command, RecordsOptions& o) {
  command->add_option("--since", o.since, "From this UTC date or time on (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)");
  command->add_option("--until", o.until, "Up to this UTC date (the whole day) or time");
  command->add_option("--station", o.station, "Only this station's runs")->each([&o](const std::string&) {
    o.stationGiven = true;
  });
}

}  // namespace

// Same deferred-closure pattern as the pool commands. report is a top-level command but shares the
// records options, and sync needs no options of its own.
void AddRecordsCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto o = std::make_shared<RecordsOptions>();
  auto* recordsCommand = app.add_subcommand("records", "The line's records: a board's history, a run, the runs of a period");
  recordsCommand->require_subcommand(1);

  auto* show = recordsCommand->add_subcommand("show", "A board's whole history (oldest first), or one run with its boards and tests");
  show->add_option("--mac", o->mac, "The board's Ethernet address, xx:xx:xx:xx:xx:xx");
  show->add_option("--run", o->runId, "A run's id");
  show->callback([&options, &run, o] { run = [&options, o] { return RunShow(options, *o); }; });

  auto* list = recordsCommand->add_subcommand("list", "The runs of a period, oldest first");
  AddPeriodOptions(list, *o);
  list->add_flag("--failed", o->failed, "Only runs with a board that failed or did not finish");
  list->callback([&options, &run, o] { run = [&options, o] { return RunList(options, *o); }; });

  auto* sync = recordsCommand->add_subcommand(
      "sync", "Send the runs spooled while the PostgreSQL server could not be reached");
  sync->callback([&options, &run] { run = [&options] { return RunSync(options); }; });

  auto* report = app.add_subcommand(
      "report", "The line report: boards tested, first-pass and final yield, failures by test, by station and by "
                "day, seconds per board, addresses issued");
  AddPeriodOptions(report, *o);
  report->add_flag("--csv", o->csv, "Print it as CSV");
  report->add_option("--html", o->html, "Write it as one self-contained HTML page with charts to this file");
  report->callback([&options, &run, o] { run = [&options, o] { return RunReport(options, *o); }; });
}
