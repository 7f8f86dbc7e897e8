#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// The results log every command reports into: the newest line on top, and,
// while results-to-file is on, each line appended to the results file as it is
// written (so the file holds them oldest first).
//
// A command may write from a worker thread while the window clears the list or
// ticks "Results To File"; the list and the flag are safe for that.
class ResultsLog {
 public:
  explicit ResultsLog(std::string filePath = "results.txt");

  void Append(const std::string& line);
  // Takes the newest line off the list (the file keeps it).
  void RemoveTop();
  void Clear();

  // Newest first, as the list shows them. Read it only while no command writes.
  const std::deque<std::string>& Lines() const { return lines_; }

  std::atomic<bool> resultsToFile = false;
  // Set once a line could not be added to the results file.
  std::atomic<bool> fileWriteFailed = false;
  // When set, the list (not the file) tells where the file stopped taking
  // lines, and where it took them again: an operator who ticked "Results To
  // File" is not left believing the file holds the run.
  bool noteFileFailures = false;

  // Called with every appended line, in the order written (a front end prints
  // or displays it), on the thread that wrote it.
  std::function<void(const std::string&)> onAppend;
  // Called after RemoveTop took a line off the list.
  std::function<void()> onRemoveTop;

  static const std::string& Separator();
  // A line that reports a failure ("FAILED PHY Loopback: ...", "Reset Failed",
  // "X Failed ..."), which a front end may show highlighted.
  static bool IsFailureLine(const std::string& line);

 private:
  std::string filePath_;
  std::mutex mutex_;
  std::deque<std::string> lines_;
  bool failing_ = false;  // the last line tried did not reach the file
};
