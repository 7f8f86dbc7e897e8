#pragma once
// The Win32 services and processor instructions the driver interface uses.
// On Windows they are the system's own; elsewhere the project's stand-in
// layer, so the interface's code is built and tested unchanged on Linux.
#include <cstdint>

#ifdef _WIN32
#include <windows.h>

// The driver opened every port to this process; no system call is involved.
inline uint32_t PortIn32(uint16_t port) {
  uint32_t value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
inline void PortOut32(uint16_t port, uint32_t value) { __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port)); }
#else
#include "win32_standin.h"

inline uint32_t PortIn32(uint16_t port) { return StandinPortIn32(port); }
inline void PortOut32(uint16_t port, uint32_t value) { StandinPortOut32(port, value); }
#endif
