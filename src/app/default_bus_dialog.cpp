/*
 * OK copies an in-range detection position into cardDetection.
 */
#include "app/default_bus_dialog.h"

#include "pci/card_detection.h"

void DefaultBusDialog::Ok() {
  if (detection >= 0 && detection < static_cast<int>(kDetectionChoices.size())) cardDetection = detection;
  closedWithOk_ = true;
}
