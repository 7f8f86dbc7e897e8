#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_message.h"
#include "app/frame_payload.h"
#include "production/ethernet_address.h"

class PCI_Card;

// One frame in the "Packets Received:" list.
struct ReceivedFrame {
  double seconds = 0;  // since the dialog opened
  EthernetAddress source;
  EthernetAddress destination;
  uint16_t type = 0;
  int length = 0;  // bytes as received, header included
  std::vector<uint8_t> bytes;
};

// "Send/Receive Packets": the raw-frame bench of one card. Its packet engine
// is open while the dialog is shown. "Send Count" sends Count frames of
// Packet Size payload bytes with the chosen payload, "Continuous" sends until
// "Stop"; frames that arrive are listed, "View Packet" dumps one, and the
// throughput of what was sent and received is kept current. The caller polls
// it (Poll) whenever it is idle.
class SendRecvDialog {
 public:
  static constexpr const char* kTitle = "Send/Receive Packets";
  static constexpr const char* kErrorCaption = "Error";
  static constexpr const char* kAddressError = "Address not set correctly due to invalid entry";
  static constexpr const char* kPatternError =
      "The data pattern must be hexadecimal bytes, for example AA 55 01.";
  static constexpr unsigned kMinPacketSize = 46;
  static constexpr unsigned kMaxPacketSize = 1500;
  static constexpr unsigned kMaxCount = 1000000000;
  static constexpr int kHeaderLength = 14;
  // IEEE's EtherType for local experiments: no protocol stack claims it.
  static constexpr uint16_t kFrameType = 0x88B5;
  // The list keeps the newest frames; the counters count every one.
  static constexpr size_t kListLimit = 5000;
  static constexpr uint64_t kThroughputIntervalMicros = 500000;

  explicit SendRecvDialog(PCI_Card& card);
  ~SendRecvDialog();
  SendRecvDialog(const SendRecvDialog&) = delete;
  SendRecvDialog& operator=(const SendRecvDialog&) = delete;

  // ---- Fields and controls ----
  std::string destinationText;
  std::string sourceText;
  EthernetAddress destination;  // 00:00:00:00:00:00 at first
  EthernetAddress source;       // the card's address at first
  std::string packetSizeText = "46";
  unsigned packetSize = kMinPacketSize;
  PayloadKind payload = PayloadKind::Incrementing;
  std::string patternText;  // "Data Patterns"
  std::string countText = "1";
  DialogMessages messages;

  // Run's first step: the packet engine opened and the address texts filled.
  // False after the "Error" box (the dialog is then not shown; end code -1).
  // While open, the system is held to real time (the rates are read in it).
  bool Open();
  // Run's last step: sending stops and the engine is closed.
  void Close();
  bool IsOpen() const { return open_; }

  // Leaving the address edits: the size is checked, then the text parsed; a
  // text that is not six fields gets the "Error" box.
  void LeaveDestination();
  void LeaveSource();

  // "Send Count" and "Continuous": the address texts are taken as shown;
  // false (with a message) when the size, count, an address or the pattern
  // is refused, and nothing is sent then.
  bool SendCount();
  bool Continuous();
  // "Stop": no further frames are sent.
  void Stop();
  bool Sending() const { return continuous_ || remaining_ > 0; }

  // Work for about `budgetMicros`: sends what is due, lists what arrived and
  // refreshes the throughput. Answers true when anything changed.
  bool Poll(uint64_t budgetMicros);

  const std::deque<ReceivedFrame>& Received() const { return received_; }
  // A list line: time, source, destination, type, length; the heading names
  // the columns of a list shown in a fixed-width font.
  static std::string ListLine(const ReceivedFrame& frame);
  static constexpr const char* kListHeading = "      Time  Source             Destination        Type  Length";
  // How a front end's list catches up with Received(): it drops `dropFromTop`
  // of its oldest lines, then appends `append`. `listed` is the count of
  // frames the list has taken so far (framesReceived at its last look, kept by
  // the front end), `shown` the lines it holds now.
  struct ListUpdate {
    size_t dropFromTop = 0;
    std::vector<std::string> append;
  };
  ListUpdate UpdateList(uint64_t* listed, size_t shown) const;
  // "View Packet": the frame at `index` of the list as a hex dump, 16 bytes
  // a line; empty for an index outside the list.
  std::vector<std::string> ViewPacket(int index) const;
  // "Clear List": the list is emptied; the counters go on.
  void ClearList() { received_.clear(); }

  uint64_t framesSent = 0;
  uint64_t bytesSent = 0;
  uint64_t framesReceived = 0;
  uint64_t bytesReceived = 0;
  // "Total Throughput": Mbits/sec sent and received over the last interval.
  double throughput = 0;
  std::string ThroughputText() const;
  // The running counts for the window: "Sent: 12 frames, 3768 bytes".
  std::string SentText() const;
  std::string ReceivedText() const;

 private:
  bool TakeSize();
  bool PrepareSending();
  void SendOne();
  bool ReceiveOne();
  void UpdateThroughput(uint64_t now);

  PCI_Card& card_;
  bool open_ = false;
  bool continuous_ = false;
  uint64_t remaining_ = 0;
  std::unique_ptr<FramePayload> filler_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> rxBuffer_;
  std::deque<ReceivedFrame> received_;
  uint64_t openedAt_ = 0;
  uint64_t lastUpdate_ = 0;
  uint64_t bytesAtLastUpdate_ = 0;
};
