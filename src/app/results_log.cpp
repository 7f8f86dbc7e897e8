#include "app/results_log.h"

#include <cstdio>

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
  if (resultsToFile) {
    // Opened and closed once per line; a file that cannot be opened is skipped
    // for this line without a message, and the next line tries again. The
    // loss is kept so that a front end does not call the run complete.
    FILE* file = std::fopen(filePath_.c_str(), "a");
    if (file == nullptr) {
      fileWriteFailed = true;
    } else {
      const bool written = std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
      if (std::fclose(file) != 0 || !written) fileWriteFailed = true;
    }
  }
  if (onAppend) onAppend(line);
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
