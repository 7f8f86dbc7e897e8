#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net/echo_reporter.h"

// Counts an echo test's frames from what its client reports, for the records.
// It is given to the client as both reporters and passes every report on
// unchanged: messages, results and status to `first`, progress to `second`
// (either may be null).
class EchoFigureCounter : public EchoReporter {
 public:
  EchoFigureCounter(EchoReporter* first, EchoReporter* second) : first_(first), second_(second) {}

  void Message(const char* text) override;
  void Result(const char* text) override;
  void Status(const char* text) override;
  void Progress(const char* text, int count) override;

  int64_t Sent() const { return sent_; }
  int64_t Received() const { return received_; }
  // Frames echoed bad, and frames sent that never came back.
  int64_t Errors() const { return bad_ + (sent_ > received_ ? sent_ - received_ : 0); }
  // The echoed frames' data rate over `seconds`, in Mbit/s.
  double Mbits(double seconds) const;
  // Every result the client reported, one line each.
  std::string Results() const;

 private:
  EchoReporter* first_;
  EchoReporter* second_;
  int64_t sent_ = 0;
  int64_t received_ = 0;
  int64_t bad_ = 0;
  std::vector<std::string> results_;
};
