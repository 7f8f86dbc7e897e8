/*
 * Runs inside the test guest: checks the requests of /dev/orvanedrive at their
 * edges, against the 21143 at the PCI slot given as the argument. Prints one
 * "ok"/"FAILED" line per check; exit status 1 when any check failed.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "orvanedrive_ioctl.h"

static int failures;

static void check(int passed, const char *what, const char *detail)
{
	printf("%s %s%s%s\n", passed ? "ok" : "FAILED", what, detail[0] ? ": " : "", detail);
	if (!passed)
		failures++;
}

/* One request; answers 0 or the errno it failed with. */
static int request(int fd, unsigned code, const void *in, uint32_t in_length, void *out, uint32_t out_length)
{
	struct orvane_request r = { (uintptr_t)in, (uintptr_t)out, in_length, out_length, 0, 0 };

	return ioctl(fd, code, &r) == 0 ? 0 : errno;
}

static uint32_t config_read(int slot, int offset)
{
	outl(0x80000000u | (uint32_t)slot << 11 | (uint32_t)offset, 0xCF8);
	uint32_t value = inl(0xCFC);
	outl(0, 0xCF8);
	return value;
}

static const char *errno_text(int error)
{
	static char text[64];

	snprintf(text, sizeof text, "%s", error ? strerror(error) : "succeeded");
	return text;
}

int main(int argc, char **argv)
{
	int slot = argc > 1 ? atoi(argv[1]) : 2;
	char detail[160];

	int fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);
	check(fd >= 0, "open " ORVANEDRIVE_DEVICE_PATH, fd >= 0 ? "" : strerror(errno));
	if (fd < 0)
		return 1;
	int second = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);
	check(second < 0 && errno == EBUSY, "a second open is refused with EBUSY", second < 0 ? strerror(errno) : "it opened");

	check(iopl(3) == 0, "iopl(3)", "");
	uint32_t id = config_read(slot, 0x00);
	snprintf(detail, sizeof detail, "0x%08x", id);
	check(id == 0x00191011u, "port 0xCFC reads the 21143's ID", detail);
	uint32_t io_base = config_read(slot, 0x10) & ~3u;
	uint32_t mem_base = config_read(slot, 0x14) & ~0xFu;

	struct MapMemoryRequest map = { ORVANE_INTERFACE_PCI, 0, mem_base + 0x28, ORVANE_SPACE_MEMORY, 4 };
	uint64_t view = 0;
	check(request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, 20, &view, sizeof view) == EINVAL,
	      "a 20-byte map request fails with EINVAL", "");
	check(request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, sizeof map, &view, 4) == EINVAL,
	      "a map request with a 4-byte answer buffer fails with EINVAL", "");
	int error = request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, sizeof map, &view, sizeof view);
	snprintf(detail, sizeof detail, "%s, view 0x%llx for 0x%x", errno_text(error), (unsigned long long)view, mem_base + 0x28);
	check(error == 0 && (view & 0xFFF) == ((mem_base + 0x28) & 0xFFF), "a map at a non-page-aligned address keeps its low 12 bits",
	      detail);
	if (error == 0) {
		uint32_t through_view = *(volatile uint32_t *)(uintptr_t)view;
		uint32_t through_port = inl((uint16_t)(io_base + 0x28));
		snprintf(detail, sizeof detail, "view 0x%08x, port 0x%08x", through_view, through_port);
		check(through_view == through_port, "the view reads CSR5 as its I/O port does", detail);
		check(request(fd, IOCTL_ORVANE_UNMAP_MEMORY, &view, 4, NULL, 0) == EINVAL, "a 4-byte unmap request fails with EINVAL", "");
		check(request(fd, IOCTL_ORVANE_UNMAP_MEMORY, &view, sizeof view, NULL, 0) == 0, "unmap removes the view", "");
		check(request(fd, IOCTL_ORVANE_UNMAP_MEMORY, &view, sizeof view, NULL, 0) == EINVAL, "a second unmap of it fails", "");
	}

	struct DmaBlockInfo dma;
	check(request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, &dma, 12) == EINVAL, "a 12-byte DMA-block answer fails with EINVAL", "");
	memset(&dma, 0, sizeof dma);
	error = request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, &dma, sizeof dma);
	snprintf(detail, sizeof detail, "%s, size 0x%x, physical 0x%08x%08x", errno_text(error), dma.size, dma.physical_high,
	         dma.physical_low);
	check(error == 0 && dma.size == ORVANE_DMA_BLOCK_SIZE && dma.physical_high == 0 &&
	          (uint64_t)dma.physical_low + ORVANE_DMA_BLOCK_SIZE <= 0x100000000ull,
	      "the DMA block is 64 KiB below 4 GiB", detail);
	if (error == 0) {
		volatile uint8_t *block = (volatile uint8_t *)(uintptr_t)dma.process_address;
		block[0] = 0x5a;
		block[ORVANE_DMA_BLOCK_SIZE - 1] = 0xa5;
		check(block[0] == 0x5a && block[ORVANE_DMA_BLOCK_SIZE - 1] == 0xa5, "the DMA block is writable end to end", "");
		struct MapMemoryRequest ram = { ORVANE_INTERFACE_PCI, 0, dma.physical_low, ORVANE_SPACE_MEMORY, 4096 };
		check(request(fd, IOCTL_ORVANE_MAP_MEMORY, &ram, sizeof ram, &view, sizeof view) == EINVAL,
		      "a map of RAM (the DMA block's own pages) is refused", "");
	}
	struct MapMemoryRequest zero = { ORVANE_INTERFACE_PCI, 0, mem_base, ORVANE_SPACE_MEMORY, 0 };
	check(request(fd, IOCTL_ORVANE_MAP_MEMORY, &zero, sizeof zero, &view, sizeof view) == EINVAL, "a zero-length map fails", "");
	void *direct = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, mem_base);
	check(direct == MAP_FAILED && errno == EPERM, "a plain mmap() of the device is refused with EPERM", "");

	uint32_t microseconds = 1;
	check(request(fd, IOCTL_ORVANE_STALL, &microseconds, 3, NULL, 0) == EINVAL, "a 3-byte stall fails with EINVAL", "");
	check(request(fd, IOCTL_ORVANE_STALL, &microseconds, 4, NULL, 0) == 0, "a 4-byte stall of 1 us succeeds", "");
	microseconds = ORVANE_STALL_MAX_US + 1;
	check(request(fd, IOCTL_ORVANE_STALL, &microseconds, 4, NULL, 0) == EINVAL, "a stall beyond 10 ms is refused", "");
	check(request(fd, 0x80002010u, NULL, 0, NULL, 0) == ENOTTY, "an unknown request fails with ENOTTY", "");

	close(fd);
	printf("probe: %d failed\n", failures);
	return failures ? 1 : 0;
}
