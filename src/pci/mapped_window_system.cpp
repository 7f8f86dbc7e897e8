#include "pci/mapped_window_system.h"

// No view (null `regWindow`): reads answer 0 and writes are dropped.
void MappedWindowSystem::WriteMem32(uint32_t offset, uint32_t value) {
  if (regWindow) *reinterpret_cast<volatile uint32_t*>(regWindow + (offset & 0xFFF)) = value;
}

uint32_t MappedWindowSystem::ReadMem32(uint32_t offset) {
  return regWindow ? *reinterpret_cast<volatile uint32_t*>(regWindow + (offset & 0xFFF)) : 0;
}

void MappedWindowSystem::WriteMem16(uint32_t index, uint16_t value) {
  if (regWindow) *reinterpret_cast<volatile uint16_t*>(regWindow + 2 * (index & 0xFFF)) = value;
}

uint16_t MappedWindowSystem::ReadMem16(uint32_t index) {
  return regWindow ? *reinterpret_cast<volatile uint16_t*>(regWindow + 2 * (index & 0xFFF)) : 0;
}

void MappedWindowSystem::WriteMem8(uint32_t offset, uint8_t value) {
  if (regWindow) *reinterpret_cast<volatile uint8_t*>(regWindow + (offset & 0xFFF)) = value;
}

uint8_t MappedWindowSystem::ReadMem8(uint32_t offset) {
  return regWindow ? *reinterpret_cast<volatile uint8_t*>(regWindow + (offset & 0xFFF)) : 0;
}

void MappedWindowSystem::StartTimeout(int seconds) { deadline = WallClockSeconds() + seconds + 1; }

bool MappedWindowSystem::TimedOut() { return WallClockSeconds() >= deadline; }
