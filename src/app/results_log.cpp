#include "app/results_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

ResultsLog::ResultsLog(std::string filePath) : filePath_(std::move(filePath)) {}

const std::string& ResultsLog::Separator() {
  static const std::string separator = "|" + std::string(88, '-') + "|";
  return separator;
}

void ResultsLog::Append(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_front(line);
  }
  std::string note;
  if (resultsToFile) {
    // Opened and closed once per line; a file that cannot be opened is skipped
    // for this line, and the next line tries again. The loss is kept so that
    // a front end does not call the run complete.
    bool written = false;
    int error = 0;
    FILE* file = std::fopen(filePath_.c_str(), "a");
    if (file == nullptr) {
      error = errno;
    } else {
      written = std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
      if (!written) error = errno;
      if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
      }
    }
    if (!written) fileWriteFailed = true;
    if (!written && !failing_)
      note = "Results To File: cannot write " + filePath_ + " (" + std::strerror(error) +
             "): from the line below on, lines are missing from the file";
    else if (written && failing_)
      note = "Results To File: " + filePath_ + " takes lines again from the line below on";
    failing_ = !written;
  }
  if (onAppend) onAppend(line);
  if (!note.empty() && noteFileFailures) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_front(note);
    }
    if (onAppend) onAppend(note);
  }
}

bool ResultsLog::IsFailureLine(const std::string& line) {
  return line.rfind("FAILED", 0) == 0 || line.find(" FAILED") != std::string::npos ||
         line.find(" Failed ") != std::string::npos;
}

void ResultsLog::RemoveTop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty()) return;
    lines_.pop_front();
  }
  if (onRemoveTop) onRemoveTop();
}

void ResultsLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}
