#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/board_commands.h"
#include "records/run_sink.h"

class PCI_System;

// Hears every command that tests or programs boards, from the command line
// and the window program alike, and records the run, each board as the run
// found and left it, and each test. Each board goes to the sink as soon as it
// is done. Recording never changes what a command does: a sink that fails is
// told once through `warn` and the run goes on unrecorded.
class RunRecorder : public BoardRunObserver {
 public:
  struct Identity {
    std::string station;
    std::string operatorName;
    std::string programVersion;
    std::string backend;
    std::string bench;
  };
  using SinkOpener = std::function<std::unique_ptr<records::RunSink>()>;

  // The sink is opened when a run reaches its first board, so a command that
  // touches no board costs nothing.
  RunRecorder(Identity identity, SinkOpener openSink);
  ~RunRecorder() override;
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Told of a recording failure, once for the recorder's life.
  std::function<void(const std::string&)> warn;

  // Boards are read through this system's current card; `benchOption` is
  // what --bench chose (see run_recording::DescribeBench).
  void Attach(PCI_System* system, const std::string& benchOption);
  // Before the system goes: a board still open is finished while it can be read.
  void Detach();

  // A command begins: the outermost opens a run, a nested one (the window's
  // "BD Level + Echo" running "BD Level") joins it.
  void BeginRun(const std::string& command);
  // The command ends with this exit status; the outermost ends the run. A
  // negative status is worked out from the boards (0 all passed, else 1).
  void EndRun(int exitStatus = -1);
  bool InRun() const { return depth_ > 0; }

  // ---- BoardRunObserver: the board commands report through these ----
  void BoardStarted(int bus, int device) override;
  void TestFinished(const std::string& name, const char* result, uint64_t microseconds) override;
  void ResetFinished(const char*) override {}
  void EchoFigures(int64_t sent, int64_t received, int64_t errors, double mbits) override;
  void BoardFinished() override;

  // ---- For commands with no test list ----
  // The address the board carried before the command changed it (default:
  // the address it carries when it is done).
  void AddressBefore(const std::string& address);
  // The board started was not worked on after all (its command refused the
  // input before touching it): it is not recorded.
  void DiscardBoard();
  // A test with its failure text (empty: passed).
  void Test(const std::string& name, const std::string& failure, double seconds);

  // What the run has recorded so far; its id is made when it begins, so that
  // a MAC pool can name the run that reserved an address.
  const records::RunRecord& Run() const { return run_; }

 private:
  void FinishBoard();
  // Calls the sink; a failure turns recording off for the rest of the run.
  template <typename Call>
  void Send(Call call);

  Identity identity_;
  SinkOpener openSink_;
  std::unique_ptr<records::RunSink> sink_;
  PCI_System* system_ = nullptr;
  int depth_ = 0;
  bool runStored_ = false;
  bool failed_ = false;  // the sink failed: nothing more this run
  bool warned_ = false;
  bool anyBoardFailed_ = false;
  records::RunRecord run_;
  std::optional<records::BoardRecord> board_;
  std::chrono::steady_clock::time_point boardStart_;
  std::optional<records::TestRecord> figures_;  // echo figures waiting for their test
  int boardCount_ = 0;
};

// A command of the window program, recorded as one run while it lives (when
// the dialog has a recorder).
class RecordedCommand {
 public:
  RecordedCommand(RunRecorder* recorder, const std::string& command);
  ~RecordedCommand();
  RecordedCommand(const RecordedCommand&) = delete;
  RecordedCommand& operator=(const RecordedCommand&) = delete;

 private:
  RunRecorder* recorder_;
};

// Times and identities as the records keep them.
namespace run_recording {
// Now as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string UtcNow();
// 32 hexadecimal digits from the system's random source.
std::string NewRunId();
// "6.0" from the About dialog's "Version 6.0".
std::string ProgramVersion();
// What --bench chose, as the records name it: the backend ("simulated",
// "qemu", "hw") and the bench ("built-in", the file, "qemu", "hw").
void DescribeBench(const std::string& benchOption, const PCI_System* system, std::string& backend, std::string& bench);
// This PC's host name, and the name the user logged in with.
std::string HostName();
std::string LoginName();
}  // namespace run_recording
