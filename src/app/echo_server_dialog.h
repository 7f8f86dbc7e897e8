#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/dialog_message.h"
#include "net/echo_server.h"

class PCI_Card;

// "Echo Server": the dialog that holds the card's echo server for as long as
// it is shown, with the card's address, the frames and bytes echoed and the
// throughput. The caller polls it whenever it is idle; "Done" ends it.
class EchoServerDialog {
 public:
  static constexpr const char* kTitle = "Echo Server";
  static constexpr const char* kAddressLabel = "Echo Server Address:";
  static constexpr const char* kPacketsLabel = "Packets Echoed:";
  static constexpr const char* kBytesLabel = "Bytes Echoed:";
  static constexpr const char* kThroughputLabel = "Throughput:";
  static constexpr const char* kThroughputUnit = "Mbits/sec";
  static constexpr const char* kDone = "Done";
  static constexpr const char* kEngineFailureCaption = "EEProm error";
  // End codes of Run: "Done" (OK), or the engine that could not be opened.
  static constexpr int kEndDone = 1;
  static constexpr int kEndEngineFailure = 2;

  explicit EchoServerDialog(PCI_Card* card) : server_(card) {}

  // The Port Select dialog, asked when the card has more than one port.
  std::function<int(int initialPort)> choosePort;
  DialogMessages messages;

  // Run's first steps: the port, then the packet engine. False after the
  // "EEProm error" box; the dialog is then not shown and ends with code 2.
  bool Open();
  // The echo loop for about `budgetMicros`: echoes what arrives and refreshes
  // the throughput when due (at once, then every 10 seconds).
  void Poll(uint64_t budgetMicros);
  // "Done": the engine is closed and the dialog ends with code 1.
  void Done();
  int EndCode() const { return endCode_; }

  std::string AddressText() const { return server_.addressText; }
  std::string PacketsText() const { return std::to_string(server_.packetsEchoed); }
  std::string BytesText() const { return std::to_string(server_.bytesEchoed); }
  std::string ThroughputText() const { return std::to_string(server_.throughput); }
  const EchoServer& Server() const { return server_; }

 private:
  EchoServer server_;
  int endCode_ = 0;
};
