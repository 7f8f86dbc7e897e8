/*
 * Records one run of board commands into a sink that is opened only when the run reaches its first
 * board. BeginRun and EndRun nest through a depth counter, so only the outermost pair opens and
 * closes the run. Each board is gathered in board_ from BoardStarted until the next BoardStarted,
 * BoardFinished, DiscardBoard, Detach or EndRun, and is sent then. Tests attach to the open board
 * and take any echo figures reported just before them. Every sink call goes through Send, which
 * stops recording for the rest of the run at the first exception and warns once for the recorder's
 * life.
 */
#include "app/run_recorder.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <random>

#include "app/about_dialog.h"
#include "app/board_facts.h"
#include "cards/pci_card.h"
#include "files/process_liveness.h"
#include "pci/pci_system.h"

RunRecorder::RunRecorder(Identity identity, SinkOpener openSink)
    : identity_(std::move(identity)), openSink_(std::move(openSink)) {}

void RunRecorder::Attach(PCI_System* system, const std::string& benchOption) {
  system_ = system;
  // The names are stored in identity_, so each run begun after this Attach starts with them.
  run_recording::DescribeBench(benchOption, system, identity_.backend, identity_.bench);
  // The command line begins its run before the bench is open; the run is
  // stored only at its first board, so it still learns what it ran on.
  if (depth_ > 0 && !runStored_) {
    run_.backend = identity_.backend;
    run_.bench = identity_.bench;
  }
}

void RunRecorder::Detach() {
  FinishBoard();
  system_ = nullptr;
}

RunRecorder::~RunRecorder() {
  // A front end that never said how the run ended (an exception on its way
  // out) still closes it, from what the boards say.
  if (depth_ > 0) {
    // Forcing the depth to 1 makes the EndRun below the outermost one however deep the nesting
    // was, and its default status of -1 lets the boards decide the exit status.
    depth_ = 1;
    EndRun();
  }
}

template <typename Call>
void RunRecorder::Send(Call call) {
  // After one failure no sink call is made again this run; BeginRun clears failed_ for the next
  // run.
  if (failed_) return;
  try {
    call();
  } catch (const std::exception& error) {
    failed_ = true;
    // warned_ is never cleared, so only the first failure in the recorder's life reaches warn,
    // even across runs.
    if (!warned_ && warn) warn(std::string("the run is not recorded: ") + error.what());
    warned_ = true;
  }
}

void RunRecorder::BeginRun(const std::string& command) {
  // Only the call that takes the depth from 0 to 1 resets the run; a nested command only counts,
  // and its command name is not recorded.
  if (depth_++ > 0) return;
  run_ = records::RunRecord();
  run_.station = identity_.station;
  run_.operatorName = identity_.operatorName;
  run_.programVersion = identity_.programVersion;
  run_.backend = identity_.backend;
  run_.bench = identity_.bench;
  run_.command = command;
  // The id exists from the start, before any sink is opened, so Run() can report it while no board
  // has been reached.
  run_.runId = run_recording::NewRunId();
  run_.pid = CurrentProcessId();
  run_.startedAt = run_recording::UtcNow();
  runStored_ = false;
  failed_ = false;
  anyBoardFailed_ = false;
  boardCount_ = 0;
  board_.reset();
  figures_.reset();
}

void RunRecorder::EndRun(int exitStatus) {
  // An EndRun with no run open is ignored, and a nested one only counts down, so its exitStatus is
  // dropped.
  if (depth_ == 0 || --depth_ > 0) return;
  FinishBoard();
  if (!runStored_) return;  // the run reached no board: nothing to record
  run_.endedAt = run_recording::UtcNow();
  // With the default -1, one failed board among three gives 1; all passed gives 0.
  run_.exitStatus = exitStatus >= 0 ? exitStatus : (anyBoardFailed_ ? 1 : 0);
  run_.state = records::kRunFinished;
  Send([&] { sink_->RunEnded(run_); });
}

void RunRecorder::BoardStarted(int bus, int device) {
  if (depth_ == 0) return;
  FinishBoard();
  if (!runStored_ && !failed_) {
    // The opener runs inside Send, so an opener that throws counts as a sink failure; runStored_
    // turns true only when both the open and RunStarted succeed.
    Send([&] {
      sink_ = openSink_();
      sink_->RunStarted(run_);
      runStored_ = true;
    });
  }
  records::BoardRecord board;
  // Boards are numbered from 1 within the run; DiscardBoard gives its number back.
  board.boardNo = ++boardCount_;
  board.bus = bus;
  board.slot = device;
  board.startedAt = run_recording::UtcNow();
  // The identity is read as the board was found, before the command works on it.
  if (system_ != nullptr && system_->card != nullptr) ReadBoardIdentity(*system_->card, board);
  // The steady clock gives the board's duration without being moved by wall-clock changes;
  // startedAt keeps the wall time.
  boardStart_ = std::chrono::steady_clock::now();
  board_ = std::move(board);
  if (runStored_) Send([&] { sink_->BoardStarted(run_, *board_); });
}

void RunRecorder::EchoFigures(int64_t sent, int64_t received, int64_t errors, double mbits) {
  records::TestRecord figures;
  figures.framesSent = sent;
  figures.framesReceived = received;
  figures.errors = errors;
  figures.mbits = mbits;
  // The figures wait for the next Test; a second EchoFigures before that test replaces them.
  figures_ = figures;
}

void RunRecorder::TestFinished(const std::string& name, const char* result, uint64_t microseconds) {
  // A null result means the test passed; microseconds become seconds, so 1500000 gives 1.5.
  Test(name, result != nullptr ? result : "", static_cast<double>(microseconds) / 1e6);
}

void RunRecorder::Test(const std::string& name, const std::string& failure, double seconds) {
  // A test reported while no board is open is dropped.
  if (!board_) return;
  records::TestRecord test = figures_.value_or(records::TestRecord());
  figures_.reset();
  test.name = name;
  test.passed = failure.empty();
  test.failure = failure;
  test.seconds = seconds;
  board_->tests.push_back(std::move(test));
}

void RunRecorder::AddressBefore(const std::string& address) {
  if (board_) board_->addressBefore = address;
}

void RunRecorder::BoardFinished() { FinishBoard(); }

void RunRecorder::DiscardBoard() {
  if (!board_) return;
  const int boardNo = board_->boardNo;
  board_.reset();
  // The next board started takes the discarded board's number again.
  --boardCount_;
  if (runStored_) Send([&] { sink_->BoardDiscarded(run_, boardNo); });
}

void RunRecorder::FinishBoard() {
  if (!board_) return;
  records::BoardRecord& board = *board_;
  // Checked before the state is read, so an address set by AddressBefore is kept; otherwise the
  // board's address after the command stands for both.
  const bool addressGiven = !board.addressBefore.empty();
  if (system_ != nullptr && system_->card != nullptr) ReadBoardState(*system_->card, board);
  if (!addressGiven) board.addressBefore = board.addressAfter;
  // A board with no tests counts as failed, and so makes the default exit status 1.
  bool passed = !board.tests.empty();
  for (const records::TestRecord& test : board.tests) passed &= test.passed;
  board.outcome = passed ? records::kPassed : records::kFailed;
  anyBoardFailed_ |= !passed;
  board.endedAt = run_recording::UtcNow();
  board.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - boardStart_).count();
  if (runStored_) Send([&] { sink_->BoardFinished(run_, board); });
  // Cleared after sending, so a second FinishBoard (EndRun after BoardFinished) does nothing.
  board_.reset();
}

RecordedCommand::RecordedCommand(RunRecorder* recorder, const std::string& command) : recorder_(recorder) {
  if (recorder_) recorder_->BeginRun(command);
}

RecordedCommand::~RecordedCommand() {
  if (recorder_) recorder_->EndRun();
}

namespace run_recording {

std::string UtcNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same time point as the seconds: 1234567 ms since the epoch
  // gives 567.
  const long millis = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::string NewRunId() {
  std::random_device source;
  std::string id;
  // Four 32-bit draws, each printed as eight hex digits with leading zeros, make a 32-digit id.
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(source()));
    id += part;
  }
  return id;
}

std::string ProgramVersion() {
  const std::string text = AboutDialog::kVersion;
  // The text after the last space; a text without a space is returned whole.
  const size_t space = text.rfind(' ');
  return space == std::string::npos ? text : text.substr(space + 1);
}

void DescribeBench(const std::string& benchOption, const PCI_System* system, std::string& backend,
                   std::string& bench) {
  // No --bench chosen runs on the built-in simulated bench.
  if (benchOption.empty()) {
    backend = "simulated";
    bench = "built-in";
  } else if (benchOption == "qemu" || benchOption == "hw" || benchOption == "vfio") {
    backend = bench = benchOption;
  } else {
    // A bench file describes a simulated PC, or a QEMU machine, whose boards
    // come up afresh in every run.
    backend = system != nullptr && !system->BoardsKeepTheirEeproms() ? "qemu" : "simulated";
    bench = benchOption;
  }
}

}  // namespace run_recording
