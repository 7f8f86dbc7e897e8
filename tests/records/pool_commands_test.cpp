// `orvdiag pool` and `eeprom program --pool` as an operator runs them, on
// both engines: addresses reserved before the first word, issued after the
// verify, given back at once when nothing was written, kept reserved with a
// give-back command that works as printed otherwise, and a database that
// cannot be reached refusing the run before the board is touched.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "app/shell_quote.h"
#include "records_test_database.h"
#include "support/orvdiag_process.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// An R83 whose EEPROM is kept beside the bench, and an R51 whose EEPROM drops
// bit 0 of word 42 (so an address whose second byte is odd fails its verify).
class PoolCommandsTest : public RecordsEngineTest {
 protected:
  // The bench goes into a scratch directory unique to this process. The EEPROM files are named
  // relative to it, which is why every run uses it as the working directory and reads r83.eeprom
  // from there.
  void SetUp() override {
    RecordsEngineTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(dir_);
    std::ofstream(dir_ / "bench.toml") << R"(
[[board]]
device = 3
model = "R83"
mac = "02:13:d8:00:03:00"
eeprom_file = "r83.eeprom"

[[board]]
device = 4
model = "R51"
mac = "02:13:d8:00:04:00"
eeprom_file = "r51.eeprom"
faults = { eeprom_stuck = [ { word = 42, bits = 0x0001, level = 0 } ] }
)";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The trailing space lets the option be put in front of any arguments, and the locator is quoted
  // so the shell takes it as one word.
  std::string DbOption() { return "--db " + ShellQuoted(Db().Locator()) + " "; }
  OrvdiagRun Run(const std::string& arguments) { return RunOrvdiag(DbOption() + "--bench bench.toml " + arguments, dir_); }
  // A command the program printed, run exactly as printed from the same directory.
  OrvdiagRun RunAsPrinted(const std::string& command) {
    // Only the leading "orvdiag " (8 characters) is dropped and the bench is added. The database
    // must come from the printed command itself, so a printed command lacking --db would not reach
    // this test's records.
    EXPECT_EQ(command.rfind("orvdiag ", 0), 0u) << command;
    return RunOrvdiag("--bench bench.toml " + command.substr(8), dir_);
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Returns the rest of the line after the first marker, or empty when the marker is absent. When
  // no newline follows, find yields npos and substr runs to the end of the text.
  static std::string CommandAfter(const std::string& text, const std::string& marker) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const size_t start = at + marker.size();
    return text.substr(start, text.find('\n', start) - start);
  }
  nlohmann::json Status(const std::string& name) {
    const OrvdiagRun run = Run("pool status --json --name " + ShellQuoted(name));
    EXPECT_EQ(run.status, 0) << run.err;
    // at(0) throws when no pool of that name is listed, failing the test instead of reading null.
    return nlohmann::json::parse(run.out)["pools"].at(0);
  }
  size_t Backups() const {
    size_t count = 0;
    // Counts the backup files that programming leaves in the directory; each comparison adds 1 or
    // 0.
    for (const auto& entry : fs::directory_iterator(dir_)) count += entry.path().filename().string().rfind("eeprom-backup-", 0) == 0;
    return count;
  }

  const fs::path dir_ = ScratchRoot() / ("orv-pool-cli-" + std::to_string(getpid()));
  // Spaces, quotes and a semicolon in the pool name make any command built or printed without
  // proper shell quoting split wrongly or run something else.
  const std::string name_ = "line 'A'; \"x\"";
};

TEST_P(PoolCommandsTest, ProgramTakesIssuesAndKeepsReservedWithAGiveBackThatWorksAsPrinted) {
  // The pool spans ...:00 to ...:0f, 16 addresses. Throughout these tests, exit status 2 marks a
  // refused command.
  const OrvdiagRun create =
      Run("pool create --first 00:11:22:33:50:00 --last 00:11:22:33:50:0f --name " + ShellQuoted(name_));
  ASSERT_EQ(create.status, 0) << create.err;
  EXPECT_EQ(Run("pool create --first 00:11:22:33:50:00 --last 00:11:22:33:50:0f --name " + ShellQuoted(name_)).status, 2)
      << "the name is taken";

  // The R83 takes ...:00 and verifies; the R51 fails its verify with ...:01.
  const OrvdiagRun run = Run("--json eeprom program --pool " + ShellQuoted(name_));
  // The exit is 1 because the R51 failed while the R83 was programmed.
  ASSERT_EQ(run.status, 1) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["boards"].size(), 2u);
  EXPECT_EQ(report["boards"][0]["outcome"], "programmed");
  EXPECT_EQ(report["boards"][0]["address"], "00:11:22:33:50:00");
  EXPECT_EQ(report["boards"][1]["outcome"], "failed");
  EXPECT_EQ(report["boards"][1]["address"], "00:11:22:33:50:01");
  const std::string note = report["boards"][1]["pool"];
  const std::string printed = CommandAfter(note, "give it back with ");
  EXPECT_EQ(printed, "orvdiag " + DbOption() + "eeprom give-back --pool " + ShellQuoted(name_) + " --mac 00:11:22:33:50:01");

  nlohmann::json status = Status(name_);
  EXPECT_EQ(status["name"], name_);
  // The 16 addresses split as 1 issued to the R83, 1 reserved for the failed R51 and 14 free. The
  // reservation records the board and a 32-character run id.
  EXPECT_EQ(status["issued"], 1);
  EXPECT_EQ(status["reserved"], 1);
  EXPECT_EQ(status["free"], 14);
  EXPECT_EQ(status["reserved_addresses"][0]["address"], "00:11:22:33:50:01");
  EXPECT_EQ(status["reserved_addresses"][0]["board"], "0:4 R51");
  EXPECT_EQ(status["reserved_addresses"][0]["run_id"].get<std::string>().size(), 32u);
  const OrvdiagRun text = Run("pool status");
  // The plain-text status must print the same give-back command that the JSON report's note
  // carries.
  EXPECT_TRUE(Has(text.out, "give it back with: " + printed + "\n")) << text.out;

  // Give-back refuses an address that was issued, since it passed its verify on a board.
  EXPECT_EQ(Run("eeprom give-back --pool " + ShellQuoted(name_) + " --mac 00:11:22:33:50:00").status, 2)
      << "an issued address is on a board";
  const OrvdiagRun back = RunAsPrinted(printed);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(Has(back.out, "00:11:22:33:50:01 given back")) << back.out;

  // Refused before a word is written: the given-back address is taken and
  // given back again at once.
  const OrvdiagRun refused = Run("eeprom program --board 00:03 --board-id zz --pool " + ShellQuoted(name_));
  // The bad --board-id is refused after the pool has taken an address but before any write. The
  // pool hands out the given-back ...:01 ahead of fresh addresses and returns it at once, so
  // given_back is 1 and nothing stays reserved.
  EXPECT_EQ(refused.status, 2);
  EXPECT_TRUE(Has(refused.err, "00:11:22:33:50:01 given back (nothing was written)")) << refused.err;
  status = Status(name_);
  EXPECT_EQ(status["given_back"], 1);
  EXPECT_EQ(status["reserved"], 0);
  const OrvdiagRun again = Run("eeprom program --board 00:03 --pool " + ShellQuoted(name_));
  // Without the bad id, the same given-back address is programmed, which makes two issued.
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "Programmed 00:11:22:33:50:01")) << "given back: handed out first";
  EXPECT_EQ(Status(name_)["issued"], 2);

  // Each of these is refused: a pool that does not exist, --pool combined with --mac-pool, and
  // --pool combined with --no-verify.
  EXPECT_EQ(Run("eeprom program --board 00:03 --pool nothing").status, 2) << "no such pool";
  EXPECT_EQ(Run("eeprom program --board 00:03 --pool " + ShellQuoted(name_) + " --mac-pool p.ini").status, 2);
  EXPECT_EQ(Run("eeprom program --board 00:03 --pool " + ShellQuoted(name_) + " --no-verify").status, 2);
}

TEST_P(PoolCommandsTest, AnUnreachableDatabaseRefusesTheRunBeforeTheBoardIsTouched) {
  // A first run with a fixed address settles the EEPROM content and the backup count, for
  // comparison after the refused run.
  ASSERT_EQ(Run("eeprom program --board 00:03 --mac 00:11:22:33:44:55").status, 0);
  const std::string board = ReadFileText(dir_ / "r83.eeprom");
  const size_t backups = Backups();
  // Each engine gets a locator that cannot open: a PostgreSQL server on port 1, or an SQLite file
  // in a directory that does not exist.
  const std::string gone = GetParam() == records::Engine::Postgresql ? "postgresql://127.0.0.1:1/records"
                                                                     : "sqlite:" + (dir_ / "no such dir/r.sqlite").string();
  const OrvdiagRun run = RunOrvdiag("--db " + ShellQuoted(gone) + " --bench bench.toml eeprom program --board 00:03 --pool line", dir_);
  // Exit 3, no output, one error line, and an unchanged EEPROM file and backup count together show
  // that the database is opened before anything is written or backed up.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Has(run.err, "cannot open the records database")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadFileText(dir_ / "r83.eeprom"), board) << "nothing written to the board";
  EXPECT_EQ(Backups(), backups) << "not even a backup";
  EXPECT_EQ(RunOrvdiag("--db " + ShellQuoted(gone) + " pool status", dir_).status, 3);
}

TEST_P(PoolCommandsTest, ImportTakesOverAPoolFile) {
  // The file starts with a UTF-8 byte order mark. Its three sections give the next and last
  // addresses, a reservation with its time and board, and a given-back address.
  std::ofstream(dir_ / "pool.ini") << "\xef\xbb\xbf[MAC Pool]\nNext Address=00:11:22:33:44:10\nLast Address=00:11:22:33:44:1f\n"
                                      "[MAC Pool Reservations]\n00:11:22:33:44:0e=reserved 2026-12-11T03:15:00Z for board 0:3 R83\n"
                                      "[MAC Pool Returned]\n00:11:22:33:44:0c=given back 2026-12-11T03:20:00Z\n";
  const OrvdiagRun import = Run("pool import pool.ini --name imported");
  ASSERT_EQ(import.status, 0) << import.err;
  const nlohmann::json status = Status("imported");
  EXPECT_EQ(status["next"], "00:11:22:33:44:10");
  EXPECT_EQ(status["last"], "00:11:22:33:44:1f");
  EXPECT_EQ(status["reserved_addresses"][0]["address"], "00:11:22:33:44:0e");
  EXPECT_EQ(status["reserved_addresses"][0]["board"], "0:3 R83");
  // On import the reservation time gains milliseconds.
  EXPECT_EQ(status["reserved_addresses"][0]["since"], "2026-12-11T03:15:00.000Z");
  EXPECT_EQ(status["given_back_addresses"][0]["address"], "00:11:22:33:44:0c");
  const OrvdiagRun program = Run("eeprom program --board 00:03 --pool imported");
  // The given-back ...:0c is handed out before the next fresh address, ...:10.
  EXPECT_TRUE(Has(program.out, "Programmed 00:11:22:33:44:0c")) << program.out << program.err;

  std::ofstream(dir_ / "open.ini") << "[MAC Pool]\nNext Address=00:11:22:33:44:10\n";
  const OrvdiagRun open = Run("pool import open.ini --name open");
  // A file with no Last Address is refused, and the error points to --last, which supplies the end
  // of the range.
  EXPECT_EQ(open.status, 2);
  EXPECT_TRUE(Has(open.err, "--last")) << open.err;
  EXPECT_EQ(Run("pool import open.ini --name open --last 00:11:22:33:44:ff").status, 0);
}

// SIGKILL at a random moment of `eeprom program --pool`: at most the one
// address of the killed run is left reserved; `pool status` prints the
// give-back command, which works exactly as printed.
TEST_P(PoolCommandsTest, AKilledProgrammingLeavesOneReservationWithAWorkingGiveBack) {
  // The pool spans 256 addresses, far more than four rounds can use.
  ASSERT_EQ(Run("pool create --first 00:11:22:33:60:00 --last 00:11:22:33:60:ff --name " + ShellQuoted(name_)).status, 0);
  std::mt19937 random(std::random_device{}());
  const fs::path state = dir_ / "state";
  int kills = 0;
  int finished = 0;
  for (int round = 0; round < 4; ++round) {
    const std::string before = ReadFileText(dir_ / "r83.eeprom");
    OrvdiagProcess process({"--db", Db().Locator(), "--bench", "bench.toml", "eeprom", "program", "--board", "00:03",
                            "--pool", name_},
                           dir_.string(), {"ORVDIAG_STATE_DIR=" + state.string()});
    ASSERT_TRUE(process.Started());
    if (round == 0) {
      // The worst moment: the first words are on the board, the verify is not done.
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (ReadFileText(dir_ / "r83.eeprom") == before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(200us);
    } else {
      // Later rounds kill after 0 to 399 milliseconds, which may land before, during or after the
      // write.
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    }
    const int status = process.Signal(SIGKILL, 10s);
    // A status of -1 counts as a kill and 0 as a finished run; any other status counts as neither.
    kills += status == -1;
    finished += status == 0;
    if (round == 0) {
      ASSERT_EQ(status, -1) << "killed half-way";
      EXPECT_EQ(Status(name_)["reserved"], 1) << "the address of a half-written board stays reserved";
    }
    // A board a kill left half-written is put back as the program says, so
    // that the next round programs it.
    const std::string inState = "cd " + ShellQuoted(dir_.string()) + " && ORVDIAG_STATE_DIR=" +
                                ShellQuoted(state.string()) + " " + ShellQuoted(ORVDIAG_PATH);
    // Standard output is discarded and standard error is kept in check.err, where the restore
    // command for a half-written board is looked for.
    std::system((inState + " --bench bench.toml eeprom check --board 00:03 >/dev/null 2>" +
                 ShellQuoted((dir_ / "check.err").string())).c_str());
    const std::string restore = CommandAfter(ReadFileText(dir_ / "check.err"), "write it back with: ");
    if (!restore.empty()) {
      // substr(7) drops "orvdiag" but keeps the space after it, so the restore's arguments follow
      // the quoted program path.
      EXPECT_EQ(std::system((inState + restore.substr(7) + " >/dev/null").c_str()), 0) << restore;
    }
  }
  nlohmann::json status = Status(name_);
  // A kill leaves at most its own address reserved, each finished run issues one address, and no
  // round takes more than one of the pool's addresses.
  EXPECT_LE(status["reserved"].get<int>(), kills);
  EXPECT_GE(status["issued"].get<int>(), finished);
  EXPECT_LE(status["reserved"].get<int>() + status["issued"].get<int>() + status["given_back"].get<int>(), 4)
      << "at most one address for each run";
  const OrvdiagRun text = Run("pool status --name " + ShellQuoted(name_));
  std::string listing = text.out;
  int givenBack = 0;
  // Every give-back command in the listing is run as printed. The listing is then cut past that
  // command, so the next search finds the following one.
  for (std::string printed; !(printed = CommandAfter(listing, "give it back with: ")).empty();) {
    const OrvdiagRun back = RunAsPrinted(printed);
    EXPECT_EQ(back.status, 0) << printed << "\n" << back.err;
    ++givenBack;
    listing = listing.substr(listing.find(printed) + printed.size());
  }
  EXPECT_EQ(givenBack, status["reserved"].get<int>());
  status = Status(name_);
  // After the give-backs nothing is reserved, and every given-back address came from this loop.
  EXPECT_EQ(status["reserved"], 0);
  EXPECT_EQ(status["given_back"].get<int>(), givenBack);
}

ORV_ON_BOTH_ENGINES(PoolCommandsTest);

}  // namespace
