/*
 * Keeps an echo run's figures from the text the echo client reports, while passing each report on:
 * messages, results and status to the first reporter, progress to the second. Status lines set the
 * sent and received counts, and progress counts can only raise the received count.
 */
#include "app/echo_figures.h"

#include <cstdio>
#include <cstring>

#include "net/echo_client.h"

void EchoFigureCounter::Message(const char* text) {
  // The client names each frame that came back wrong: "Bad Packet Length",
  // "Bad packet source address", "Bad packet payload", "Bad Packet Recevied".
  if (text != nullptr && std::strncmp(text, "Bad ", 4) == 0) ++bad_;
  if (first_) first_->Message(text);
}

void EchoFigureCounter::Result(const char* text) {
  if (text != nullptr) results_.emplace_back(text);
  if (first_) first_->Result(text);
}

void EchoFigureCounter::Status(const char* text) {
  int sent = 0;
  int received = 0;
  // A status line without both numbers leaves the counts unchanged.
  if (text != nullptr && std::sscanf(text, "Packets sent %d, packets received %d", &sent, &received) == 2) {
    sent_ = sent;
    received_ = received;
  }
  if (first_) first_->Status(text);
}

void EchoFigureCounter::Progress(const char* text, int count) {
  if (count > received_) received_ = count;
  if (second_) second_->Progress(text, count);
}

double EchoFigureCounter::Mbits(double seconds) const {
  if (seconds <= 0) return 0;
  // Received frames times the frame length times 8 bits, divided by the seconds and by one
  // million, gives Mbit/s.
  return static_cast<double>(received_) * EchoClient::kFrameLength * 8 / seconds / 1e6;
}

std::string EchoFigureCounter::Results() const {
  std::string text;
  for (const std::string& line : results_) text += (text.empty() ? "" : "\n") + line;
  return text;
}
