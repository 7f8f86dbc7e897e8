// The board commands of the main window on the command line: each acts on the
// selected boards and prints the results-log lines in the order written.
#include <cstdlib>
#include <memory>

#include "app/board_commands.h"
#include "cli/address_option.h"
#include "cli/board_selection.h"
#include "cli/commands.h"
#include "cli/json_run_report.h"
#include "cli/session.h"
#include "pci/board_name.h"
#include "pci/pci_system.h"
#include "production/ethernet_address.h"

namespace {

struct BoardOptions {
  std::vector<std::string> boards;
  std::vector<std::string> tests;
  unsigned passes = 1;
  std::string echoServer;  // bd-level-echo: the echo server's address, if any
};

// What a run must have done to count as a pass: act on at least one board
// and, for the commands that test, run at least one test on every board.
enum class PassNeeds { kBoards, kTestsOnEveryBoard };

// The card-list name of the selected row at bus:slot ("Unknown Card", "R83").
std::string CardName(MainDialog& dialog, int bus, int slot) {
  for (const auto& row : dialog.Rows())
    if (std::atoi(row[card_list::kBusColumn].c_str()) == bus && std::atoi(row[card_list::kSlotColumn].c_str()) == slot)
      return row[card_list::kNameColumn];
  return "?";
}

// Why the run is no pass although nothing failed: each a line for the report.
std::vector<std::string> NothingTested(MainDialog& dialog, const nlohmann::json& boards, PassNeeds needs) {
  if (boards.empty()) return {"no board was tested: no board is selected (the card list is empty; see orvdiag list)"};
  std::vector<std::string> problems;
  if (needs != PassNeeds::kTestsOnEveryBoard) return problems;
  for (const auto& board : boards) {
    if (!board["tests"].empty()) continue;
    const int bus = board["bus"];
    const int slot = board["slot"];
    problems.push_back("board " + BoardName(bus, slot) + " (" + CardName(dialog, bus, slot) + ") ran no test");
  }
  if (problems.size() == boards.size()) problems.insert(problems.begin(), "no board was tested");
  return problems;
}

// Runs `body` on a session with the chosen boards selected; prints the log
// lines as they come, or a JSON report at the end. Every command here
// touches the boards' registers (dump too: it reads the PHY over CSR9).
int RunOnBoards(const GlobalOptions& options, const BoardOptions& board, PassNeeds needs,
                const std::function<void(Session&, JsonRunReport&)>& body) {
  Session session(options);
  SelectBoards(session.Dialog(), board.boards);
  RefuseUnsafeBoards(session);
  JsonRunReport report;
  std::vector<std::string> written;
  if (options.json)
    session.Log().onAppend = [&written](const std::string& line) { written.push_back(line); };
  else
    session.EchoLogLines();
  body(session, report);
  const std::vector<std::string> problems = NothingTested(session.Dialog(), report.Boards(), needs);
  const bool passed = !report.AnyFailed() && problems.empty();
  if (options.json) {
    nlohmann::json out = {{"boards", report.Boards()}, {"log", written}, {"passed", passed}};
    if (!problems.empty()) out["problems"] = problems;
    std::fprintf(session.Out(), "%s\n", out.dump(2).c_str());
  } else {
    for (const std::string& problem : problems) std::fprintf(stderr, "orvdiag: %s\n", problem.c_str());
  }
  return passed ? kExitOk : kExitFailed;
}

// The test-list entries named, by position; throws UsageError for a name the
// card lacks, naming the board.
std::vector<size_t> FindTests(MainDialog& dialog, const std::vector<std::string>& names) {
  const auto& entries = dialog.TestList();
  std::vector<size_t> chosen;
  for (const std::string& name : names) {
    bool found = false;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].name == name) {
        chosen.push_back(i);
        found = true;
      }
    if (!found) {
      std::string known;
      for (const auto& entry : entries) known += (known.empty() ? "" : ", ") + ("\"" + entry.name + "\"");
      const PCI_System& system = dialog.System();
      throw UsageError("board " + BoardName(system.selectedBus, system.selectedDevice) + " (" +
                       CardName(dialog, system.selectedBus, system.selectedDevice) + ") has no test \"" + name + "\"" +
                       (known.empty() ? " (it has no tests)" : "; its tests: " + known));
    }
  }
  return chosen;
}

// Picks the test-list entries by name (none named: the list's own default,
// the board tests).
void ChooseTests(MainDialog& dialog, const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::vector<size_t> chosen = FindTests(dialog, names);
  auto& entries = dialog.TestList();
  for (auto& entry : entries) entry.selected = false;
  for (size_t i : chosen) entries[i].selected = true;
}

CLI::App* AddBoardOption(CLI::App* command, BoardOptions& board) {
  command->add_option("--board", board.boards, "A board as BUS:SLOT from the card list (repeatable; default every listed board)");
  return command;
}

}  // namespace

void AddBoardCommands(CLI::App& app, const GlobalOptions& options, CommandRunner& run) {
  auto board = std::make_shared<BoardOptions>();

  auto* reset = AddBoardOption(app.add_subcommand("reset", "Reset the selected boards"), *board);
  reset->callback([&options, &run, board] {
    run = [&options, board] {
      return RunOnBoards(options, *board, PassNeeds::kBoards,
                         [](Session& s, JsonRunReport& r) { board_commands::Reset(s.Dialog(), &r); });
    };
  });

  auto* bdLevel = AddBoardOption(app.add_subcommand("bd-level", "Run the board tests of the selected boards"), *board);
  bdLevel->callback([&options, &run, board] {
    run = [&options, board] {
      return RunOnBoards(options, *board, PassNeeds::kTestsOnEveryBoard,
                         [](Session& s, JsonRunReport& r) { board_commands::BdLevel(s.Dialog(), &r); });
    };
  });

  auto* bdEcho = AddBoardOption(app.add_subcommand("bd-level-echo", "Board tests, then the echo-server listing, of the selected boards"), *board);
  bdEcho->add_option("--server", board->echoServer, "An echo server's address: run each board's echo test after its board tests");
  bdEcho->callback([&options, &run, board] {
    run = [&options, board] {
      const bool withEcho = !board->echoServer.empty();
      const EthernetAddress server = withEcho ? ParseAddressOption("--server", board->echoServer) : EthernetAddress();
      return RunOnBoards(options, *board, PassNeeds::kTestsOnEveryBoard, [&](Session& s, JsonRunReport& r) {
        board_commands::BdLevelEcho(s.Dialog(), &r, withEcho ? &server : nullptr);
      });
    };
  });

  auto* test = AddBoardOption(app.add_subcommand("test", "Run chosen tests on each selected board for a number of passes"), *board);
  test->add_option("--test", board->tests, "A test by name (repeatable; default the board tests)");
  test->add_option("--passes", board->passes, "Passes over the chosen tests")->check(CLI::Range(1, 100));
  test->callback([&options, &run, board] {
    run = [&options, board] {
      return RunOnBoards(options, *board, PassNeeds::kTestsOnEveryBoard, [board](Session& s, JsonRunReport& r) {
        MainDialog& dialog = s.Dialog();
        dialog.passCount = board->passes;
        std::vector<int> rows;
        for (size_t i = 0; i < dialog.Selection().size(); ++i)
          if (dialog.Selection()[i]) rows.push_back(static_cast<int>(i));
        // Every board is checked for every named test before the first one runs.
        for (int row : rows) {
          dialog.Click({row});
          FindTests(dialog, board->tests);
        }
        for (int row : rows) {
          dialog.Click({row});  // one board at a time, as "Test Selected" works
          ChooseTests(dialog, board->tests);
          board_commands::TestSelected(dialog, &r);
        }
      });
    };
  });

  auto* dump = AddBoardOption(app.add_subcommand("dump", "Print every register of the selected boards"), *board);
  dump->callback([&options, &run, board] {
    run = [&options, board] {
      return RunOnBoards(
          options, *board, PassNeeds::kBoards,
          [](Session& s, JsonRunReport& r) { board_commands::DumpPciInfo(s.Dialog(), &r); });
    };
  });
}
