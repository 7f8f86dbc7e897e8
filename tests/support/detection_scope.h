#pragma once
#include "pci/card_detection.h"

// Sets the process-wide detection choice for a scope.
class DetectionScope {
 public:
  explicit DetectionScope(int choice) : saved_(cardDetection) { cardDetection = choice; }
  ~DetectionScope() { cardDetection = saved_; }
  DetectionScope(const DetectionScope&) = delete;
  DetectionScope& operator=(const DetectionScope&) = delete;

 private:
  int saved_;
};
