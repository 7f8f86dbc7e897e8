/* SPDX-License-Identifier: GPL-2.0 */
/*
 * orvanedrive: the requests of the /dev/orvanedrive character device, shared by
 * the kernel module and the orvdiag program.
 *
 * Every request is an ioctl whose argument points at an orvane_request: the
 * caller's input and output buffers with their lengths, as a Windows
 * device-control request carries them, so that a buffer that is too short is
 * refused exactly where it would be there. The control codes keep the values
 * of the Windows driver; they are plain numbers, not _IOC encodings.
 *
 * The records are those of the Windows driver, widened where a 64-bit process
 * needs a wider address: the answer of a map request, the input of an unmap
 * request and the process address of the DMA block are 8 bytes.
 *
 * Port access is not given by the module: Linux offers a module no way to hand
 * a process an I/O permission map, so the program takes it itself with
 * iopl(3), which needs root (CAP_SYS_RAWIO).
 */
#ifndef ORVANEDRIVE_LINUX_IOCTL_H
#define ORVANEDRIVE_LINUX_IOCTL_H

/* The kernel's own fixed-width types, in the module and in user space alike
 * (a program may include <linux/types.h> itself). */
#include <linux/types.h>

#define ORVANEDRIVE_DEVICE_PATH "/dev/orvanedrive"
#define ORVANEDRIVE_MODULE_NAME "orvanedrive"

#define IOCTL_ORVANE_MAP_MEMORY 0x80002000u
#define IOCTL_ORVANE_UNMAP_MEMORY 0x80002004u
#define IOCTL_ORVANE_MAP_DMA_BLOCK 0x80002008u
#define IOCTL_ORVANE_STALL 0x8000200Cu

/* Interface type and address spaces of MapMemoryRequest. */
#define ORVANE_INTERFACE_PCI 5u
#define ORVANE_SPACE_MEMORY 0u
#define ORVANE_SPACE_IO 1u

#define ORVANE_DMA_BLOCK_SIZE 0x10000u
/* The longest busy-wait a stall request may ask for, in microseconds. */
#define ORVANE_STALL_MAX_US 10000u

#ifdef __cplusplus
/* Apart from the Windows driver's records of the same names. */
namespace orvane_linux {
#endif

/* The argument of every request. */
struct orvane_request {
	__u64 input;        /* address of the input buffer in the caller */
	__u64 output;       /* address of the output buffer in the caller */
	__u32 input_length; /* bytes in the input buffer */
	__u32 output_length;/* bytes the output buffer can take */
	__u32 returned;     /* set by the module: bytes written to the output */
	__u32 reserved;
};

/* Input of IOCTL_ORVANE_MAP_MEMORY, 24 bytes; the answer is the 8-byte
 * process address of the first requested byte. */
struct MapMemoryRequest {
	__u32 interface_type; /* ORVANE_INTERFACE_PCI */
	__u32 bus_number;
	__u64 bus_address;
	__u32 address_space;  /* ORVANE_SPACE_MEMORY or ORVANE_SPACE_IO */
	__u32 length;
};

/* Output of IOCTL_ORVANE_MAP_DMA_BLOCK, 24 bytes. */
struct DmaBlockInfo {
	__u64 process_address;
	__u32 size;           /* ORVANE_DMA_BLOCK_SIZE */
	__u32 physical_low;
	__u32 physical_high;
	__u32 reserved;
};

#ifdef __cplusplus
}
#endif

#endif
