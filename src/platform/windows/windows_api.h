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

// Only a 32-bit process on 32-bit x86 Windows has an I/O permission map that
// OrvaneDrive can open; a 64-bit process, or a 32-bit one on 64-bit Windows,
// cannot be given the ports.
inline bool ProcessCanBeGivenPorts() {
  BOOL wow64 = FALSE;
  return sizeof(void*) == 4 && IsWow64Process(GetCurrentProcess(), &wow64) && !wow64;
}
#else
#include "win32_standin.h"

inline uint32_t PortIn32(uint16_t port) { return StandinPortIn32(port); }
inline void PortOut32(uint16_t port, uint32_t value) { StandinPortOut32(port, value); }
inline bool ProcessCanBeGivenPorts() { return StandinProcessCanBeGivenPorts(); }
#endif
