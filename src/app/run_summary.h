#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/board_commands.h"

class EthernetAddress;
class MainDialog;
class ResultsLog;

// The close of a "BD Level" run in the operators' window: one line per board
// saying how it went, so that a failure far down a long run is not missed,
// and a plain statement when the run tested nothing (every board an Unknown
// Card, which has no tests) or left the echo test out (no echo test server
// given). It hears the run as its observer.
class RunSummary : public BoardRunObserver {
 public:
  explicit RunSummary(MainDialog& dialog) : dialog_(dialog) {}

  // "BD Level + Echo" ran without an echo test server.
  bool echoNotRun = false;
  // Told how far a long test has got ("Echo Test: 4000 of 8000 frames
  // echoed"), each whole per cent once, on the run's thread; and with an
  // empty text when the test ends.
  std::function<void(const std::string&)> progress;

  void BoardStarted(int bus, int device) override;
  void TestFinished(const std::string& name, const char* result, uint64_t microseconds) override;
  void ResetFinished(const char*) override {}
  void TestProgress(const std::string& name, int done, int total) override;

  // The closing lines, in the order they are appended.
  std::vector<std::string> Lines() const;

 private:
  struct Board {
    int bus = 0;
    int device = 0;
    std::string card;
    int passed = 0;
    std::vector<std::string> failed;
  };
  MainDialog& dialog_;
  std::vector<Board> boards_;
  int lastPercent_ = -1;
};

// The window's "BD Level" and "BD Level + Echo": the board commands, then the
// summary appended to the results log. A null server runs no echo test.
// `progress` is the summary's progress report (may be null).
void SummarisedBdLevel(MainDialog& dialog, std::function<void(const std::string&)> progress = nullptr);
void SummarisedBdLevelEcho(MainDialog& dialog, const EthernetAddress* echoServer,
                           std::function<void(const std::string&)> progress = nullptr);
