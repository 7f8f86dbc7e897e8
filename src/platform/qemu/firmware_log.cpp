#include "platform/qemu/firmware_log.h"

namespace {
// SeaBIOS's last words when no boot device answers; with boot-fail-wait set
// to -1 it then waits for interrupts forever.
constexpr const char* kHaltedLine = "No bootable device.";
}  // namespace

bool FirmwareLog::FirmwareHalted() const { return file_.Text().find(kHaltedLine) != std::string::npos; }
