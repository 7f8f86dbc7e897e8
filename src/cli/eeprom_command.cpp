// `orvdiag eeprom`: the EEPROM dialog of each selected board (its fields, its
// "Advanced" listing, its OK) and a check of the two checksums. Programming
// adds what a production line needs: a backup of the old image, a dry run, a
// read-back verify and addresses taken from a pool file.
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>

#include "app/board_facts.h"
#include "app/eeprom_backup.h"
#include "app/eeprom_dialog.h"
#include "app/eeprom_production.h"
#include "app/eeprom_test_journal.h"
#include "app/held_interrupts.h"
#include "app/mac_pool.h"
#include "app/programming_record.h"
#include "app/run_recorder.h"
#include "cards/card_factory.h"
#include "cards/eeprom_image.h"
#include "cards/pci_card.h"
#include "cards/unknown_card.h"
#include "cli/address_option.h"
#include "cli/dialog_cli.h"
#include "cli/records_commands.h"
#include "cli/session.h"
#include "cli/text_table.h"
#include "pci/board_name.h"
#include "pci/card_detection.h"
#include "pci/pci_records.h"
#include "pci/pci_system.h"

namespace ei = eeprom_image;
namespace ep = eeprom_production;

namespace dialog_cli {
namespace {

// Options of `eeprom program` and `eeprom give-back`. An empty string means "not given", and
// CheckProgramOptions requires exactly one of mac, macPool and pool.
struct ProgramOptions {
  std::string mac;
  std::string macPool;
  std::string pool;  // a MAC pool in the records database
  // As typed, M/D/YYYY; FillDialog splits it at its two slashes.
  std::string date;
  std::string subsystemVendor;
  std::string subsystem;
  std::string boardId;
  std::string adapterType;
  std::string connection;
  std::string backupDir = ".";
  // Cleared by --no-verify; the pool options refuse that unless dryRun is set.
  bool verify = true;
  bool dryRun = false;
  bool force = false;
};

// A single instance serves every eeprom subcommand; only the fields of the subcommand that runs
// are read.
struct EepromOptions {
  std::vector<std::string> boards;
  ProgramOptions program;
  // Set by restore's required --from.
  std::string restoreFrom;
};

// Formats one number into a 16-byte buffer; e.g. Hex("0x%04x", 0x1a) gives "0x001a".
std::string Hex(const char* format, unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Whole-name match that ignores case: "linux" matches "Linux", but "lin" does not, because both
// ends must be reached together.
bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  // True only when both names ended at the same index.
  return i == a.size() && b[i] == '\0';
}

// The entry of a drop-down list by name, without regard to case.
int ChooseEntry(const std::string& option, const std::string& name, const char* (*entry)(int), int count) {
  // Collects every entry in quotes, e.g. "BSD", "Linux", so the error can list all allowed names.
  std::string known;
  for (int i = 0; i < count; ++i) {
    // The first match wins and is returned before the rest of the names are collected.
    if (SameName(name, entry(i))) return i;
    known += std::string(i ? ", \"" : "\"") + entry(i) + "\"";
  }
  throw UsageError(option + " must be one of " + known + ", not \"" + name + "\"");
}

// Prints the board's report line by line, or collects it for --json.
struct Report {
  // Options decide between printing each line now and collecting JSON for Finish.
  const GlobalOptions& options;
  Session& session;
  // One entry per board, printed together by Finish under --json.
  nlohmann::json boards = nlohmann::json::array();

  // Prints only in plain mode; in JSON mode the caller stores the same facts in the board's entry
  // instead.
  void Line(const std::string& text) const {
    if (!options.json) std::fprintf(session.Out(), "  %s\n", text.c_str());
  }
  void Title(const Board& board, PCI_Card& card) const {
    if (options.json) return;
    std::fprintf(session.Out(), "%s\n", BoardTitle(board, card).c_str());
    // An unknown card reads every EEPROM word as 0; say so, or a 21143 that
    // automatic detection did not recognise looks like a blank EEPROM.
    if (dynamic_cast<UnknownCard*>(&card) != nullptr)
      Line("(an Unknown Card's EEPROM is not read: every word shows as 0; --detect r51 or r83 reads it)");
  }
  void Messages(const std::vector<DialogMessage>& messages) const {
    for (const DialogMessage& m : messages) Line(MessageLine(m));
  }
  // Only JSON prints here; plain output has already gone out line by line.
  void Finish(bool passed) {
    if (options.json)
      std::fprintf(session.Out(), "%s\n", nlohmann::json{{"boards", boards}, {"passed", passed}}.dump(2).c_str());
  }
};

// ---- eeprom show ----

// The address in the DEC serial-ROM area (bytes 20 to 25, transmission
// order). The dialog shows only the maker's copy in words 42 to 44; a board
// whose two copies differ, or a chip whose ROM has only the DEC area (QEMU's),
// shows it here. Empty when the card cannot read its EEPROM.
std::string SromNetworkAddress(PCI_Card& card) {
  // ReadEeprom may throw a text; the field is then shown empty, and the run is not failed.
  try {
    // Only the three address words are read into the image; every other word stays zero.
    uint16_t image[ei::kWordCount] = {};
    for (int i = 0; i < 3; ++i) image[ei::kIeeeAddressWord + i] = card.ReadEeprom(ei::kIeeeAddressWord + i);
    return ei::GetDecAreaAddress(image).Format();
  } catch (const char*) {
    return {};
  }
}

// Per board: click it current, let the dialog read the EEPROM, then print its fields in the
// dialog's order.
int RunShow(const GlobalOptions& options, const EepromOptions& o) {
  Session session(options);
  SelectBoards(session.Dialog(), o.boards);
  RefuseUnsafeBoards(session);
  Report report{options, session};
  bool failed = false;
  for (const Board& board : SelectedBoards(session)) {
    PCI_Card& card = MakeCurrent(session, board);
    EEPROMDialog dialog(card);
    dialog.Initialise();
    // Any message Initialise raised makes the exit status a failure, though the board is still
    // reported in full.
    failed |= !dialog.messages.List().empty();
    const char* type = ei::NicTypeName(dialog.adapterType);
    const char* connection = ei::ConnectionTypeName(dialog.connectionType);
    // The dialog's three date boxes joined as M/D/YYYY.
    const std::string date = dialog.monthText + "/" + dialog.dayText + "/" + dialog.yearText;
    const std::vector<std::pair<const char*, std::string>> fields = {
        {"Ethernet Address", dialog.ethernetAddressText},
        {"SROM Network Address", SromNetworkAddress(card)},
        {"Virtual Ethernet Address", dialog.VirtualAddressEnabled() ? dialog.virtualAddressText : "(disabled)"},
        {"Program Date", date},
        {"Subsystem Vendor ID", dialog.subsystemVendorIdText},
        {"Subsystem ID", dialog.subsystemIdText},
        {"Board ID", dialog.boardIdText},
        {"Adapter Type", type ? type : ""},
        {"Connection Type", connection ? connection : ""},
    };
    report.Title(board, card);
    report.Messages(dialog.messages.List());
    nlohmann::json entry = BoardJson(board, card);
    for (const auto& [label, text] : fields) {
      report.Line(std::string(label) + ": " + text);
      entry["fields"][label] = text;
    }
    // In JSON a disabled virtual address is null, not the "(disabled)" text of the plain line.
    entry["fields"]["Virtual Ethernet Address"] =
        dialog.VirtualAddressEnabled() ? nlohmann::json(dialog.virtualAddressText) : nlohmann::json(nullptr);
    entry["messages"] = MessagesJson(dialog.messages.List());
    report.boards.push_back(entry);
  }
  report.Finish(!failed);
  return failed ? kExitFailed : kExitOk;
}

// ---- eeprom words ----

int RunWords(const GlobalOptions& options, const EepromOptions& o) {
  // Advanced() builds the 64-word listing that WordRows returns.
  Session session(options);
  SelectBoards(session.Dialog(), o.boards);
  RefuseUnsafeBoards(session);
  Report report{options, session};
  bool failed = false;
  for (const Board& board : SelectedBoards(session)) {
    PCI_Card& card = MakeCurrent(session, board);
    EEPROMDialog dialog(card);
    dialog.Advanced();
    failed |= !dialog.messages.List().empty();
    report.Title(board, card);
    report.Messages(dialog.messages.List());
    // The header and each offset get two leading spaces because the table is printed directly, not
    // through Report's indented Line.
    std::vector<std::vector<std::string>> table = {{"  Offset", "Name", "Value"}};
    nlohmann::json words = nlohmann::json::array();
    for (const auto& row : dialog.WordRows()) {
      table.push_back({"  " + row.offset, row.name, row.value});
      words.push_back({{"offset", row.offset}, {"name", row.name}, {"value", row.value}});
    }
    // Plain mode prints the table; JSON mode keeps only the words array.
    if (!options.json) PrintAlignedTable(session.Out(), table);
    nlohmann::json entry = BoardJson(board, card);
    entry["words"] = words;
    entry["messages"] = MessagesJson(dialog.messages.List());
    report.boards.push_back(entry);
  }
  report.Finish(!failed);
  return failed ? kExitFailed : kExitOk;
}

// ---- eeprom check ----

int RunCheck(const GlobalOptions& options, const EepromOptions& o) {
  // Checks every selected board even after a failure; any bad CRC or read error sets the exit
  // status to failed.
  Session session(options);
  SelectBoards(session.Dialog(), o.boards);
  RefuseUnsafeBoards(session);
  Report report{options, session};
  bool failed = false;
  for (const Board& board : SelectedBoards(session)) {
    PCI_Card& card = MakeCurrent(session, board);
    report.Title(board, card);
    nlohmann::json entry = BoardJson(board, card);
    if (dynamic_cast<UnknownCard*>(&card) != nullptr) {
      // Its words all read as 0: checksums over them would say nothing of the board.
      failed = true;
      const std::string why = "the EEPROM was not read, so its checksums were not checked";
      report.Line("FAILED: " + why);
      entry["error"] = why;
      report.boards.push_back(entry);
      continue;
    }
    EepromWords words{};
    try {
      // ReadAll throws a text when a read fails; the board is reported with the error and the run
      // goes on to the next board.
      words = ep::ReadAll(card);
    } catch (const char* text) {
      failed = true;
      report.Line(std::string("EEProm error: ") + text);
      entry["error"] = text;
      report.boards.push_back(entry);
      continue;
    }
    // Both CRCs are recomputed from the words just read and compared with the stored ones.
    const ei::Checksums sums = ei::VerifyChecksums(words.data());
    const bool idOk = sums.IdCrcMatches();
    const bool imageOk = sums.ImageCrcMatches();
    failed |= !idOk || !imageOk;
    // The ID CRC is shown as two hex digits, the image CRC as four.
    report.Line("ID block CRC: stored " + Hex("0x%02x", sums.storedIdCrc) + " computed " +
                Hex("0x%02x", sums.computedIdCrc) + (idOk ? " OK" : " BAD"));
    report.Line("Image CRC: stored " + Hex("0x%04x", sums.storedImageCrc) + " computed " +
                Hex("0x%04x", sums.computedImageCrc) + (imageOk ? " OK" : " BAD"));
    // JSON carries the same hex texts as the plain lines, plus an ok flag.
    entry["id_block_crc"] = {{"stored", Hex("0x%02x", sums.storedIdCrc)},
                             {"computed", Hex("0x%02x", sums.computedIdCrc)},
                             {"ok", idOk}};
    entry["image_crc"] = {{"stored", Hex("0x%04x", sums.storedImageCrc)},
                          {"computed", Hex("0x%04x", sums.computedImageCrc)},
                          {"ok", imageOk}};
    report.boards.push_back(entry);
  }
  report.Finish(!failed);
  return failed ? kExitFailed : kExitOk;
}

// ---- eeprom program ----

void CheckProgramOptions(const ProgramOptions& p) {
  // Adds the three bools: exactly one of --mac, --mac-pool and --pool; --mac with --pool gives 2
  // and is refused.
  if (!p.mac.empty() + !p.macPool.empty() + !p.pool.empty() != 1)
    throw UsageError("eeprom program needs --mac, --mac-pool or --pool (one of them)");
  // Parsed only to refuse a bad address before any session opens; the value is dropped here.
  if (!p.mac.empty()) ParseAddressOption("--mac", p.mac);
  // A dry run writes nothing, so it may skip verify even when taking from a pool.
  if (!p.macPool.empty() && !p.verify && !p.dryRun)
    throw UsageError("--mac-pool moves on only after a verified board; it cannot be used with --no-verify");
  if (!p.pool.empty() && !p.verify && !p.dryRun)
    throw UsageError("--pool issues an address only to a verified board; it cannot be used with --no-verify");
  // Only the slash count is checked; "1/2/3" passes, and its parts go to the dialog as typed.
  if (!p.date.empty()) {
    size_t slashes = 0;
    for (char c : p.date) slashes += c == '/';
    if (slashes != 2) throw UsageError("--date takes M/D/YYYY, not \"" + p.date + "\"");
  }
  // Looked up now so a bad name fails before any board is touched; FillDialog looks it up again.
  if (!p.adapterType.empty()) ChooseEntry("--adapter-type", p.adapterType, ei::NicTypeName, ei::kNicTypeCount);
  if (!p.connection.empty())
    ChooseEntry("--connection", p.connection, ei::ConnectionTypeName, ei::kConnectionTypeCount);
}

// The typed values go into the dialog's controls, as an operator would type them.
void FillDialog(EEPROMDialog& dialog, const ProgramOptions& p) {
  // Options not given leave the values Initialise read from the EEPROM.
  if (!p.mac.empty()) dialog.ethernetAddressText = p.mac;
  if (!p.date.empty()) {
    // Two slashes are guaranteed by CheckProgramOptions; e.g. "12/31/1999" gives first 2, second
    // 5, so month "12", day "31", year "1999".
    const size_t first = p.date.find('/');
    const size_t second = p.date.find('/', first + 1);
    dialog.monthText = p.date.substr(0, first);
    dialog.dayText = p.date.substr(first + 1, second - first - 1);
    dialog.yearText = p.date.substr(second + 1);
  }
  if (!p.subsystemVendor.empty()) dialog.subsystemVendorIdText = p.subsystemVendor;
  if (!p.subsystem.empty()) dialog.subsystemIdText = p.subsystem;
  if (!p.boardId.empty()) dialog.boardIdText = p.boardId;
  if (!p.adapterType.empty())
    dialog.adapterType = ChooseEntry("--adapter-type", p.adapterType, ei::NicTypeName, ei::kNicTypeCount);
  if (!p.connection.empty())
    dialog.connectionType = ChooseEntry("--connection", p.connection, ei::ConnectionTypeName, ei::kConnectionTypeCount);
}

// A board whose new subsystem IDs automatic detection does not know is listed
// as an Unknown Card after the next restart; the operator hears it now.
std::string DetectionWarning(PCI_Card& card, const EepromWords& image) {
  // Builds the IDs detection would see after a restart: vendor and device from the card, subsystem
  // IDs from the new image.
  PciDeviceInfo info;
  info.vendorId = card.VendorId();
  info.deviceId = card.DeviceId();
  info.subsystemVendorId = image[ei::kSubsystemVendorIdWord];
  info.subsystemId = image[ei::kSubsystemIdWord];
  // Automatic detection knows the new IDs: no warning.
  if (ChooseCardKind(info, kDetectAutomatic) != CardKind::Unknown) return {};
  std::string model = card.Name();
  // The lowered card name is the word for --detect, e.g. a card named "R83" gives "--detect r83".
  for (char& c : model) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "Warning: automatic detection does not know subsystem ID " + Hex("%04x", image[ei::kSubsystemIdWord]) +
         ": after a restart this board is listed as \"Unknown Card\"; select it with --detect " + model;
}

// Each difference becomes an object with its word in hex and two values under the caller's key
// names: old/new for changes, expected/read for verify mismatches.
nlohmann::json Differences(const std::vector<ep::WordDifference>& list, const char* first, const char* second) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& d : list)
    out.push_back({{"word", Hex("%02x", static_cast<unsigned>(d.word))}, {first, Hex("0x%04x", d.first)},
                   {second, Hex("0x%04x", d.second)}});
  return out;
}

const char* OutcomeName(ep::Outcome outcome) {
  switch (outcome) {
    case ep::Outcome::Refused:
      return "refused";
    case ep::Outcome::DryRun:
      return "dry-run";
    case ep::Outcome::Failed:
      return "failed";
    case ep::Outcome::Programmed:
      return "programmed";
  }
  // Reached only for a value outside the four listed; it is reported as failed.
  return "failed";
}

int RunProgram(const GlobalOptions& options, const EepromOptions& o) {
  const ProgramOptions& p = o.program;
  // Options are checked before the session opens, so a usage error touches no hardware.
  CheckProgramOptions(p);
  Session session(options);
  SelectBoards(session.Dialog(), o.boards);
  RefuseUnsafeBoards(session);
  const std::vector<Board> boards = SelectedBoards(session);
  // Refused when several boards are selected, since --mac supplies only one address for all of
  // them.
  if (!p.mac.empty() && boards.size() > 1)
    throw UsageError("--mac gives one board its address; choose the board with --board, or take addresses from --mac-pool");

  // The pool is reached before any board is touched: a database that cannot
  // be reached ends the run here.
  std::unique_ptr<AddressPool> pool;
  // At most one pool kind is set, as CheckProgramOptions allows only one of the pool options.
  if (!p.macPool.empty()) pool = std::make_unique<MacPool>(p.macPool);
  // A dry run programs nothing, so it is no record of the line's; the
  // pool's reservations name the run that made them.
  RunRecorder* recorder = p.dryRun ? nullptr : session.Recorder();
  // With no recorder, an empty run ID lets the database pool make its own.
  if (!p.pool.empty()) pool = OpenDatabaseAddressPool(options, p.pool, recorder ? recorder->Run().runId : "");
  Report report{options, session};
  bool passed = true;
  // Set once any board began writing; after that, a refusal or unreachable pool is reported as
  // that board's failure instead of thrown.
  bool anyWritten = false;
  // Makes the exit status kExitBackend, whatever else happened.
  bool poolUnreachable = false;
  // Ctrl-C and termination end the run between boards, never inside one: the
  // board being written is finished, its report printed, and the pool told.
  const HeldInterrupts held;
  for (const Board& board : boards) {
    // Checked only at the top of each board, so a signal during one board takes effect before the
    // next.
    if (HeldInterrupts::Pending()) {
      passed = false;
      if (!options.json) std::fprintf(session.Out(), "Interrupted: board %s and those after it were not programmed\n",
                                      BoardName(board.bus, board.slot).c_str());
      break;
    }
    PCI_Card& card = MakeCurrent(session, board);
    if (recorder) recorder->BoardStarted(board.bus, board.slot);
    // An Unknown Card ends the whole run, like any other failed board.
    if (dynamic_cast<UnknownCard*>(&card) != nullptr) {
      // Its EEPROM is not read: the "old image" would be zeros, not the board's.
      if (recorder) {
        recorder->Test(kProgramTestName, "an Unknown Card is not programmed", 0);
        recorder->BoardFinished();
      }
      passed = false;
      report.Title(board, card);
      report.Line("FAILED: an Unknown Card is not programmed; nothing written");
      nlohmann::json entry = BoardJson(board, card);
      entry["outcome"] = "refused";
      entry["error"] = "an Unknown Card is not programmed";
      report.boards.push_back(entry);
      break;
    }
    EEPROMDialog dialog(card);
    dialog.Initialise();
    // Messages up to this count came from Initialise; later ones come from programming, and the
    // report shows the two groups separately.
    const size_t initialMessages = dialog.messages.List().size();
    FillDialog(dialog, p);

    ep::Options run;
    run.dryRun = p.dryRun;
    run.verify = p.verify;
    run.force = p.force;
    run.backupDirectory = p.backupDir;
    run.now = static_cast<int64_t>(std::time(nullptr));  // real time, not the bench clock
    // The backup's description: the board's title and the UTC time it was read.
    run.about = BoardTitle(board, card) + ", read before programming at " + eeprom_backup::UtcTime(run.now);
    run.reservationNote =
        eeprom_backup::UtcTime(run.now) + " for board " + BoardName(board.bus, board.slot) + " " + card.Name();
    run.journal = &session.Journal();
    run.bench = session.BenchName();
    run.board = BoardName(board.bus, board.slot) + " " + card.Name();
    const auto start = std::chrono::steady_clock::now();
    ep::Result result;
    try {
      // With a pool the address is taken from it; without one, the dialog filled above is
      // programmed as it stands.
      result = pool ? ep::ProgramFromPool(dialog, card, *pool, run) : ep::Program(dialog, card, run);
    } catch (const AddressPool::Unreachable& e) {
      // Nothing was taken and nothing written to this board.
      if (!anyWritten) {
        if (recorder) recorder->DiscardBoard();
        throw;
      }
      result.outcome = ep::Outcome::Failed;
      result.error = std::string(e.what()) + "; nothing written";
      result.poolUnreachable = true;
    }
    poolUnreachable |= result.poolUnreachable;

    // Bad input on the first board: nothing has been written anywhere.
    if (result.outcome == ep::Outcome::Refused && !anyWritten) {
      if (recorder) recorder->DiscardBoard();
      const auto& shown = dialog.messages.List();
      // A message the dialog raised during programming is preferred over the result's error text.
      const bool fromDialog = shown.size() > initialMessages;
      std::string message = fromDialog ? MessageLine(shown.back()) : result.error;
      if (!result.poolNote.empty()) message += "\n" + result.poolNote;
      // Ends the run as for a bad option; the board was already discarded from the recorder.
      throw UsageError(message);
    }

    if (recorder) {
      // The test's duration is the steady-clock time spent on this board's programming.
      RecordProgramming(*recorder, result,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      recorder->BoardFinished();
    }
    report.Title(board, card);
    // Only the messages from Initialise here; those from programming are shown in the failure
    // branch below.
    report.Messages({dialog.messages.List().begin(), dialog.messages.List().begin() + static_cast<long>(initialMessages)});
    nlohmann::json entry = BoardJson(board, card);
    entry["outcome"] = OutcomeName(result.outcome);
    entry["address"] = result.address.Format();
    entry["changes"] = Differences(result.changes, "old", "new");
    // Null when no backup was made.
    entry["backup"] = result.backupPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(result.backupPath);
    entry["written"] = result.written;
    entry["verified"] = result.verified;
    entry["mismatches"] = Differences(result.mismatches, "expected", "read");
    entry["messages"] = MessagesJson(dialog.messages.List());
    if (!result.error.empty()) entry["error"] = result.error;
    if (!result.poolNote.empty()) entry["pool"] = result.poolNote;
    // A board whose write merely began counts as written, so later trouble is reported per board.
    anyWritten |= result.writeStarted;

    // Prints each changed word and then a count; e.g. three changes give three Word lines and "3
    // of 64 words changed".
    const auto changeLines = [&](const char* what) {
      for (const auto& d : result.changes)
        report.Line("Word " + Hex("%02x", static_cast<unsigned>(d.word)) + ": old " + Hex("0x%04x", d.first) + " new " +
                    Hex("0x%04x", d.second));
      report.Line(std::to_string(result.changes.size()) + " of 64 words " + what);
    };
    switch (result.outcome) {
      case ep::Outcome::DryRun:
        report.Line("Dry run for " + result.address.Format() + ": nothing written");
        changeLines("would change");
        break;
      case ep::Outcome::Programmed:
        report.Line("Backup: " + result.backupPath);
        report.Line("Programmed " + result.address.Format());
        changeLines("changed");
        report.Line(result.verified ? "Verified: all 64 words read back as written" : "Not verified (--no-verify)");
        // The warning is checked against the image just written, not the IDs the board still
        // answers with.
        if (const std::string warning = DetectionWarning(card, result.image); !warning.empty()) {
          report.Line(warning);
          entry["warning"] = warning;
        }
        // Shows the address the next board would get; a pool error here is only printed, as this
        // board already passed.
        if (pool) {
          try {
            report.Line(pool->Label() + ": next address " + pool->Peek().Format());
          } catch (const AddressPool::Error& e) {
            report.Line(e.what());
          }
        }
        break;
      case ep::Outcome::Refused:
      case ep::Outcome::Failed:
        passed = false;
        if (!result.backupPath.empty()) report.Line("Backup: " + result.backupPath);
        // The messages raised during programming, after those from Initialise.
        report.Messages({dialog.messages.List().begin() + static_cast<long>(initialMessages), dialog.messages.List().end()});
        for (const auto& d : result.mismatches)
          report.Line("Word " + Hex("%02x", static_cast<unsigned>(d.word)) + ": expected " + Hex("0x%04x", d.first) +
                      " read " + Hex("0x%04x", d.second));
        report.Line("FAILED: " + result.error);
        if (!result.poolNote.empty()) report.Line(result.poolNote);
        break;
    }
    report.boards.push_back(entry);
    // A failed board stops the run: the next one must not take the address it holds.
    if (!passed) break;
  }
  report.Finish(passed);
  // A held signal ends the program without the usual exit: the report goes out first.
  std::fflush(session.Out());
  std::fflush(stdout);
  // An unreachable pool outranks an ordinary failure in the exit status.
  if (poolUnreachable) return kExitBackend;
  return passed ? kExitOk : kExitFailed;
}

// ---- eeprom restore ----

// Writes a backup back into one board, with a read-back verify; a board an
// interrupted EEPROM test left without its image is then off the journal.
int RunRestore(const GlobalOptions& options, const EepromOptions& o) {
  // Checked before the backup file is read or any session opens.
  if (o.boards.size() != 1) throw UsageError("eeprom restore writes one board: give exactly one --board");
  EepromWords words{};
  try {
    // A file that is not a valid backup ends as a usage error, before any hardware is opened.
    words = eeprom_backup::Read(o.restoreFrom);
  } catch (const eeprom_backup::BackupError& e) {
    throw UsageError(std::string(e.what()) + "; nothing written");
  }
  Session session(options);
  SelectBoards(session.Dialog(), o.boards);
  RefuseUnsafeBoards(session);
  const Board board = SelectedBoards(session).front();
  PCI_Card& card = MakeCurrent(session, board);
  Report report{options, session};
  report.Title(board, card);
  nlohmann::json entry = BoardJson(board, card);
  entry["from"] = o.restoreFrom;
  RunRecorder* recorder = session.Recorder();
  if (recorder) {
    recorder->BoardStarted(board.bus, board.slot);
    // The board's address before writing goes into the run's record.
    recorder->AddressBefore(ReadBoardAddress(card));
  }
  const auto start = std::chrono::steady_clock::now();
  // Every ending goes through here: record the test with its duration, print the line, store it as
  // result or error, print the JSON report and return the exit status.
  const auto finish = [&](bool passed, const std::string& line) {
    if (recorder) {
      recorder->Test(kRestoreTestName, passed ? "" : line,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      recorder->BoardFinished();
    }
    report.Line(line);
    entry[passed ? "result" : "error"] = line;
    report.boards.push_back(entry);
    report.Finish(passed);
    std::fflush(session.Out());  // before a held signal ends the program
    return passed ? kExitOk : kExitFailed;
  };
  // Nothing is written to an Unknown Card; only for device ID 0x0019 does the message add the
  // --detect hint.
  if (dynamic_cast<UnknownCard*>(&card) != nullptr)
    return finish(false, std::string("FAILED: an Unknown Card's EEPROM is not written; nothing written") +
                             (card.DeviceId() == 0x0019 ? " (a 21143 that detection did not recognise is written with "
                                                          "--detect r51 or --detect r83)"
                                                        : ""));
  std::vector<ep::WordDifference> mismatches;
  // Held and recorded while the board is written: a kill half-way leaves the
  // next command naming it, with this same restore to run again.
  std::optional<ep::RewriteRecord> record;
  try {
    // The journal entry is made before any word is written; if it cannot be recorded, nothing is
    // written.
    record.emplace(card, &session.Journal(), session.BenchName(), o.restoreFrom, std::time(nullptr));
  } catch (const EepromTestJournal::Error& e) {
    return finish(false, std::string("FAILED: nothing written, as the write could not be recorded: ") + e.what());
  }
  try {
    // Writes all 64 words, reads them back and returns each word that differs.
    mismatches = ep::WriteAndReadBack(card, words);
  } catch (const char* text) {
    return finish(false, std::string("FAILED: EEProm error: ") + text);
  }
  entry["mismatches"] = Differences(mismatches, "expected", "read");
  for (const auto& d : mismatches)
    report.Line("Word " + Hex("%02x", static_cast<unsigned>(d.word)) + ": expected " + Hex("0x%04x", d.first) + " read " +
                Hex("0x%04x", d.second));
  // Any mismatch fails the restore, and the journal entry stays for a later retry.
  if (!mismatches.empty())
    return finish(false, "FAILED: verify failed: " + std::to_string(mismatches.size()) + " of 64 words read back wrong");
  try {
    // Marks the rewrite whole and clears this bench's journal entry for the board; a failure here
    // is only a warning, as the board already verified.
    record->Whole();
    session.Journal().Clear(session.BenchName(), board.bus, board.slot);
  } catch (const EepromTestJournal::Error& e) {
    report.Line(std::string("Warning: ") + e.what());
  }
  return finish(true, "Restored from " + o.restoreFrom + ": all 64 words read back as written");
}

// ---- eeprom give-back ----

// Returns a reserved pool address whose board failed; no board is touched.
int RunGiveBack(const GlobalOptions& options, const ProgramOptions& p) {
  // Equal emptiness means both or neither pool option was given; exactly one is needed, plus
  // --mac.
  if (p.macPool.empty() == p.pool.empty() || p.mac.empty())
    throw UsageError("eeprom give-back needs --mac-pool FILE or --pool NAME (one of them) and --mac ADDRESS");
  if (!p.pool.empty()) {
    const std::string line = GiveBackToDatabasePool(options, p.pool, p.mac);
    if (options.json)
      std::printf("%s\n", nlohmann::json{{"pool", p.pool}, {"given_back", ParseAddressOption("--mac", p.mac).Format()},
                                         {"passed", true}}
                              .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                              .c_str());
    else
      std::printf("%s\n", line.c_str());
    return kExitOk;
  }
  const EthernetAddress address = ParseAddressOption("--mac", p.mac);
  MacPool pool(p.macPool);
  try {
    // The note records the UTC time and that the address came back by hand.
    pool.GiveBack(address, eeprom_backup::UtcTime(std::time(nullptr)) + " by hand");
  } catch (const MacPool::Error& e) {
    throw UsageError(e.what());
  }
  const std::string text = "MAC pool " + pool.File() + ": " + address.Format() + " given back";
  if (options.json)
    std::printf("%s\n", nlohmann::json{{"pool", pool.File()}, {"given_back", address.Format()}, {"passed", true}}.dump(2).c_str());
  else
    std::printf("%s\n", text.c_str());
  return kExitOk;
}

CLI::App* AddProgramOptions(CLI::App* command, ProgramOptions& p) {
  command->add_option("--mac", p.mac, "Ethernet address XX:XX:XX:XX:XX:XX to program (one board)");
  command->add_option("--mac-pool", p.macPool,
                      "Take the address from this settings file instead: section [MAC Pool], key \"Next Address\" "
                      "(xx:xx:xx:xx:xx:xx), optional key \"Last Address\" bounding the pool; the address after the "
                      "one used is stored there once the board verified. A name without a directory is looked for in "
                      "the current directory, and one without an extension gets \".ini\"");
  command->add_option("--pool", p.pool,
                      "Take the address from this MAC pool in the records database (see --db and orvdiag pool): "
                      "reserved for the board before its first word is written, issued once it verified");
  command->add_option("--date", p.date, "Program date M/D/YYYY (default: the date the EEPROM holds)");
  command->add_option("--subsystem-vendor", p.subsystemVendor, "Subsystem vendor ID, hexadecimal (default: as read)");
  command->add_option("--subsystem", p.subsystem, "Subsystem ID, hexadecimal (default: as read)");
  command->add_option("--board-id", p.boardId, "Board ID, hexadecimal (default: as read)");
  command->add_option("--adapter-type", p.adapterType,
                      "Adapter type: BSD, Linux, AIX, \"DEC Unix\", HP-UX, \"Windows NT\", \"SGI Irix\", Mac, Solaris, "
                      "NetWare, AS400 or Unknown (default: as read)");
  command->add_option("--connection", p.connection,
                      "Connection type: \"Auto Negotiate\", 10Base-T, \"10Base-T Full Duplex\", 100Base-T or "
                      "\"100Base-T Full Duplex\" (default: as read)");
  command->add_option("--backup-dir", p.backupDir,
                      "Directory for the backup of the old image, eeprom-backup-MAC-TIME.txt (default: the current "
                      "directory)");
  // Defaults to on; --no-verify sets it false.
  command->add_flag("--verify,!--no-verify", p.verify, "Read all 64 words back after writing (default: on)");
  command->add_flag("--dry-run", p.dryRun, "Show the words that would change (word, old, new); write nothing");
  command->add_flag("--force", p.force, "Program a multicast or all-zero address anyway");
  return command;
}

}  // namespace

void AddEepromCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  // Every eeprom subcommand's callbacks hold this shared pointer, so the options outlive this
  // function until the runner ends.
  auto o = std::make_shared<EepromOptions>();
  auto* eeprom = app.add_subcommand("eeprom", "Read, check and program the serial EEPROM of the selected boards");
  // A bare `eeprom` is refused: exactly one subcommand is required.
  eeprom->require_subcommand(1);

  auto* show = AddBoardOption(eeprom->add_subcommand("show", "The EEPROM dialog's fields of each board"), o->boards);
  // Parsing only stores the runner; the work happens when the caller invokes run.
  show->callback([&options, &run, o] { run = [&options, o] { return RunShow(options, *o); }; });

  auto* words =
      AddBoardOption(eeprom->add_subcommand("words", "All 64 words with their labels (the dialog's Advanced list)"), o->boards);
  words->callback([&options, &run, o] { run = [&options, o] { return RunWords(options, *o); }; });

  auto* check = AddBoardOption(
      eeprom->add_subcommand("check", "Recompute both checksums and compare them with the stored ones (exit 1 when wrong)"),
      o->boards);
  check->callback([&options, &run, o] { run = [&options, o] { return RunCheck(options, *o); }; });

  auto* program = AddBoardOption(
      eeprom->add_subcommand("program",
                             "Program a complete new image as the dialog's OK does: the typed fields, the model's "
                             "defaults, both checksums; with a backup of the old image first and a read-back verify"),
      o->boards);
  AddProgramOptions(program, o->program);
  program->callback([&options, &run, o] { run = [&options, o] { return RunProgram(options, *o); }; });

  auto* restore = AddBoardOption(
      eeprom->add_subcommand("restore",
                             "Write a backup (eeprom-backup-*.txt, 64 words) back into one board and read it back; "
                             "a file that is not a valid backup is refused"),
      o->boards);
  restore->add_option("--from", o->restoreFrom, "The backup file")->required();
  restore->callback([&options, &run, o] { run = [&options, o] { return RunRestore(options, *o); }; });

  // No --board here: give-back touches no board, only the pool.
  auto* giveBack = eeprom->add_subcommand(
      "give-back",
      "Return to a MAC pool an address reserved for a board that failed, once that board is known not to carry "
      "it; it is handed out again before new ones");
  giveBack->add_option("--mac-pool", o->program.macPool, "The pool's settings file");
  giveBack->add_option("--pool", o->program.pool, "A MAC pool in the records database");
  giveBack->add_option("--mac", o->program.mac, "The reserved address, xx:xx:xx:xx:xx:xx")->required();
  giveBack->callback([&options, &run, o] { run = [&options, o] { return RunGiveBack(options, o->program); }; });
}

}  // namespace dialog_cli
