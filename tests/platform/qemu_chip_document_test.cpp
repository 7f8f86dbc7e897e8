// docs/qemu-21143.md says what every board test and the self-test answer on
// QEMU's emulated 21143 under --detect r83. These tests run them there and
// hold every outcome against the document's tables.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cards/pci_card.h"
#include "pci/card_detection.h"
#include "platform/qemu/qemu_system.h"
#include "platform/qemu_test_support.h"
#include "support/detection_scope.h"
#include "support/run_orvdiag.h"

namespace {

// Each call to DocumentTable reopens this file. If the file cannot be opened, the stream reads
// nothing, DocumentTable returns an empty map, and each test's emptiness or size assertion then
// stops it.
const std::string kDocument = std::string(ORV_SOURCE_DIR) + "/docs/qemu-21143.md";

// The rows of the table that follows the heading `heading`: the text of the
// first column in backticks mapped to the second column in backticks.
std::map<std::string, std::string> DocumentTable(const std::string& heading) {
  std::ifstream in(kDocument);
  std::map<std::string, std::string> rows;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // Any line that starts with "#" is a heading of some level. It turns the section on only when
    // it equals `heading` exactly, so the next heading of any level ends the table, including a
    // subheading.
    if (line.rfind("#", 0) == 0) {
      inSection = line == heading;
      continue;
    }
    // Only rows whose first cell begins with a backtick are read. This skips the table's header
    // row and its |---| separator, and anything outside the wanted section.
    if (!inSection || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Dropping the leading pipe makes the first piece the first column. For example, "| `A` | `B`
    // |" splits into " `A` " and " `B` ".
    std::stringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) cells.push_back(cell);
    if (cells.size() < 2) continue;
    auto unquote = [](const std::string& cell) {
      const size_t open = cell.find('`');
      const size_t close = cell.rfind('`');
      // Keeps the text between the first and the last backtick, so " `FAILED: x` " gives "FAILED:
      // x". A cell with no backtick, or with only one, gives an empty string.
      return open == std::string::npos || close <= open ? std::string() : cell.substr(open + 1, close - open - 1);
    };
    // A first column that appears twice overwrites the earlier row, so the last row wins.
    rows[unquote(cells[0])] = unquote(cells[1]);
  }
  return rows;
}

// "Passed" or "FAILED: reason", as the document writes an outcome.
std::string Outcome(const char* result) { return result == nullptr ? "Passed" : std::string("FAILED: ") + result; }

TEST(QemuChipDocument, BoardTestsAnswerAsDocumented) {
  SKIP_WITHOUT_QEMU();
  const std::map<std::string, std::string> documented = DocumentTable("## Board tests (`bd-level`)");
  ASSERT_FALSE(documented.empty()) << kDocument << " has no board-test table";

  const OrvdiagRun run = RunOrvdiag("--bench qemu --detect r83 --json bd-level");
  // Exit statuses 0 and 1 are both accepted because the document's rows may record failures. Any
  // other status stops the test and shows the program's standard error.
  ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["boards"].size(), 1u);
  std::map<std::string, std::string> actual;
  for (const auto& test : report["boards"][0]["tests"]) {
    const bool passed = test["passed"].get<bool>();
    // Builds the same "Passed" or "FAILED: reason" text that Outcome makes. Comparing whole maps
    // then catches missing, extra and differing rows alike.
    actual[test["name"].get<std::string>()] =
        passed ? "Passed" : "FAILED: " + test["result"].get<std::string>();
  }
  EXPECT_EQ(actual, documented) << "update the table in " << kDocument;
}

TEST(QemuChipDocument, LoopbacksWithBusMasteringOnAnswerAsDocumented) {
  SKIP_WITHOUT_QEMU();
  const std::map<std::string, std::string> documented =
      DocumentTable("## Loopbacks with bus mastering switched on");
  ASSERT_FALSE(documented.empty()) << kDocument << " has no loopback table";

  // Keeps the r83 detection choice for the whole test, matching the --detect r83 runs that the
  // other tests start.
  DetectionScope detection(kDetectR83);
  std::map<std::string, std::string> actual;
  {
    // The QEMU system lives only in this block, so it is torn down before the outcomes are
    // compared.
    QemuSystem system(DefaultQemuMachine());
    ASSERT_EQ(system.Open(), nullptr);
    system.SelectDevice(0, 2);
    PCI_Card* card = system.card;
    ASSERT_NE(card, nullptr);
    const TestNameList names = card->BoardTestNames();
    for (int i = 0; i < card->BoardTestCount(); ++i) {
      // Only tests whose names contain "Loopback" run here, so the table must list exactly those.
      if (std::string(names[i]).find("Loopback") == std::string::npos) continue;
      // Sets bit 2 of the PCI command register at offset 0x04 (bus mastering) before every
      // loopback. Each test therefore starts with it on, whatever the previous test left behind.
      system.WriteDeviceConfig32(0x04, system.ReadDeviceConfig32(0x04) | 0x4);
      actual[names[i]] = Outcome(card->RunBoardTest(i));
    }
  }
  EXPECT_EQ(actual, documented) << "update the table in " << kDocument;
}

TEST(QemuChipDocument, SelfTestAnswersAsDocumented) {
  SKIP_WITHOUT_QEMU();
  const std::map<std::string, std::string> documented = DocumentTable("## Self-test (`selftest`)");
  ASSERT_EQ(documented.size(), 1u) << kDocument << " has no self-test row";

  const OrvdiagRun run = RunOrvdiag("--bench qemu --detect r83 --json selftest");
  ASSERT_TRUE(run.status == 0 || run.status == 1) << run.err;
  const nlohmann::json report = nlohmann::json::parse(run.out);
  ASSERT_EQ(report["boards"].size(), 1u);
  const auto& board = report["boards"][0];
  const std::map<std::string, std::string> actual = {
      {"selftest", std::to_string(board["code"].get<int>()) + ": " + board["meaning"].get<std::string>()}};
  EXPECT_EQ(actual, documented) << "update the table in " << kDocument;
}

}  // namespace
