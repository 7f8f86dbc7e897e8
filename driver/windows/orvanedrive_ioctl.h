/* The contract between OrvaneDrive and the program: control codes and the
 * records they carry. Shared by the driver (C) and the driver interface (C++),
 * so both sides always agree on codes, sizes and layouts. */
#ifndef ORVANEDRIVE_IOCTL_H
#define ORVANEDRIVE_IOCTL_H

#include <stdint.h>

#define ORVANE_DEVICE_TYPE 0x8000u

/* Buffered, any access, functions 0x800 to 0x803 of the device type. */
#define ORVANE_CONTROL_CODE(function) ((ORVANE_DEVICE_TYPE << 16) | ((uint32_t)(function) << 2))

#define IOCTL_ORVANE_MAP_MEMORY ORVANE_CONTROL_CODE(0x800)
#define IOCTL_ORVANE_UNMAP_MEMORY ORVANE_CONTROL_CODE(0x801)
#define IOCTL_ORVANE_MAP_DMA_BLOCK ORVANE_CONTROL_CODE(0x802)
#define IOCTL_ORVANE_STALL ORVANE_CONTROL_CODE(0x803)

/* Bus interface and address-space numbers as the HAL counts them. */
#define ORVANE_PCI_BUS_INTERFACE 5u
#define ORVANE_MEMORY_SPACE 0u
#define ORVANE_IO_SPACE 1u

#define ORVANE_DMA_BLOCK_SIZE 0x10000u

#pragma pack(push, 4)
typedef struct MapMemoryRequest {
  uint32_t interfaceType;
  uint32_t busNumber;
  uint32_t busAddressLow; /* the 64-bit bus address, low dword first */
  uint32_t busAddressHigh;
  uint32_t addressSpace;
  uint32_t length;
} MapMemoryRequest;

typedef struct DmaBlockInfo {
  uint32_t processAddress;
  uint32_t size;
  uint32_t physicalLow;
  uint32_t physicalHigh;
} DmaBlockInfo;
#pragma pack(pop)

/* The records cross the kernel boundary byte for byte. */
typedef char OrvaneMapMemoryRequestIs24Bytes[sizeof(MapMemoryRequest) == 24 ? 1 : -1];
typedef char OrvaneDmaBlockInfoIs16Bytes[sizeof(DmaBlockInfo) == 16 ? 1 : -1];

#endif
