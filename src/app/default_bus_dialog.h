#pragma once
#include <array>

// "Startup Parameters": how functions become cards, whether every scanned
// function is listed, and whether diagnostic output goes to "dump.dbg".
class DefaultBusDialog {
 public:
  static constexpr const char* kTitle = "Startup Parameters";
  static constexpr const char* kDetectionLabel = "Card Detection";
  static constexpr const char* kAllDevicesText = "All PCI Devs";
  static constexpr const char* kDebugToFileText = "Debug to File";
  // The card-detection choices at list positions 0 to 3 (the values of
  // `cardDetection`).
  static constexpr std::array<const char*, 4> kDetectionChoices = {"Automatic", "R51", "R83", "Unknown Card"};

  // Opening: "Automatic" is shown, both boxes unticked.
  int detection = 0;
  bool allDevices = false;
  bool debugToFile = false;

  // OK: the chosen position becomes `cardDetection`. Closing any other way
  // leaves `cardDetection` as it was (3, "Unknown Card", at program start).
  void Ok();
  bool ClosedWithOk() const { return closedWithOk_; }

 private:
  bool closedWithOk_ = false;
};
