/*
 * Runs inside the test guest:
 *
 *   orvanedrive_probe SLOT             checks the requests of /dev/orvanedrive
 *                                      at their edges, against the 21143 at
 *                                      that PCI slot of bus 0
 *   orvanedrive_probe map-refused SLOT  checks that a map of that function's
 *                                      registers is refused with EBUSY
 *   orvanedrive_probe without-rawio PROGRAM ARGS...
 *                                      runs the program as root without
 *                                      CAP_SYS_RAWIO
 *   orvanedrive_probe dma-physical     prints the DMA block's physical address
 *   orvanedrive_probe block-sum PHYSICAL
 *                                      prints a checksum of the 64 KiB of RAM
 *                                      at PHYSICAL, read through /proc/kcore
 *                                      (without opening the device, which
 *                                      would clear the block)
 *
 * Prints one "ok"/"FAILED" line per check; exit status 1 when any check
 * failed.
 */
/* A program may include the kernel's types itself: the requests' header
 * must agree with them. */
#include <linux/types.h>

#include <errno.h>
#include <fcntl.h>
#include <elf.h>
#include <linux/capability.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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

/* How many views of the device this process has (its lines in /proc/self/maps). */
static int views(void)
{
	char line[512];
	int count = 0;
	FILE *maps = fopen("/proc/self/maps", "r");

	if (!maps)
		return -1;
	while (fgets(line, sizeof line, maps))
		if (strstr(line, ORVANEDRIVE_DEVICE_PATH))
			count++;
	fclose(maps);
	return count;
}

/* A page the process may read but not write: an output buffer the module
 * cannot fill. */
static void *read_only_page(void)
{
	void *page = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

	return page == MAP_FAILED ? NULL : page;
}

/* A second process sharing the descriptor tries plain mmap() of the range
 * that this one's map requests are granted meanwhile: none may succeed. */
static void plain_mmap_race(int fd, uint32_t base)
{
	struct MapMemoryRequest map = { ORVANE_INTERFACE_PCI, 0, base, ORVANE_SPACE_MEMORY, 128 };
	volatile long *shared = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	char detail[96];
	pid_t child;
	int i;

	if (shared == MAP_FAILED)
		return;
	shared[0] = 0; /* stop */
	shared[1] = 0; /* successes */
	shared[2] = 0; /* attempts */
	child = fork();
	if (child == 0) {
		while (!shared[0]) {
			void *p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, base & ~0xFFFu);

			if (p != MAP_FAILED) {
				shared[1]++;
				munmap(p, 4096);
			}
			shared[2]++;
		}
		_exit(0);
	}
	for (i = 0; i < 3000; i++) {
		uint64_t view = 0;

		if (request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, sizeof map, &view, sizeof view) == 0)
			request(fd, IOCTL_ORVANE_UNMAP_MEMORY, &view, sizeof view, NULL, 0);
	}
	shared[0] = 1;
	waitpid(child, NULL, 0);
	snprintf(detail, sizeof detail, "%ld of %ld succeeded", shared[1], shared[2]);
	check(shared[1] == 0, "a plain mmap() from another process while map requests run is refused", detail);
	munmap((void *)shared, 4096);
}

/* The descriptor-level checks of one open: O_RDONLY, leftover views,
 * the block cleared between users. */
static void user_checks(uint32_t mem_base)
{
	struct MapMemoryRequest map = { ORVANE_INTERFACE_PCI, 0, mem_base, ORVANE_SPACE_MEMORY, 128 };
	struct DmaBlockInfo dma;
	uint64_t view = 0;
	int fd;

	fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDONLY);
	check(fd >= 0, "open O_RDONLY", fd >= 0 ? "" : strerror(errno));
	if (fd >= 0) {
		check(request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, sizeof map, &view, sizeof view) == EACCES,
		      "a map request on an O_RDONLY descriptor fails with EACCES", "");
		check(request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, &dma, sizeof dma) == EACCES,
		      "a DMA-block request on an O_RDONLY descriptor fails with EACCES", "");
		close(fd);
	}

	/* The previous user leaves a pattern in the block; the next one must not see it. */
	fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);
	if (fd < 0 || request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, &dma, sizeof dma) != 0) {
		check(0, "the DMA block of a new user", strerror(errno));
		return;
	}
	memset((void *)(uintptr_t)dma.process_address, 0x5a, ORVANE_DMA_BLOCK_SIZE);
	munmap((void *)(uintptr_t)dma.process_address, ORVANE_DMA_BLOCK_SIZE);
	close(fd);
	fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);
	if (fd < 0 || request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, &dma, sizeof dma) != 0) {
		check(0, "the DMA block of the next user", strerror(errno));
		return;
	}
	{
		const uint8_t *block = (const uint8_t *)(uintptr_t)dma.process_address;
		int left = 0;

		for (uint32_t i = 0; i < ORVANE_DMA_BLOCK_SIZE; i++)
			left += block[i] != 0;
		check(left == 0, "the next user gets the DMA block cleared", left ? "the previous user's bytes are there" : "");
	}

	/* A partial munmap would cut a view in two. */
	{
		uint8_t *block = (uint8_t *)(uintptr_t)dma.process_address;
		int cut = munmap(block + 4096, 4096);

		check(cut != 0 && errno == EINVAL, "a partial munmap of a view is refused with EINVAL",
		      cut == 0 ? "it was cut" : strerror(errno));
		uint64_t address = dma.process_address;
		check(request(fd, IOCTL_ORVANE_UNMAP_MEMORY, &address, sizeof address, NULL, 0) == 0,
		      "the view is then unmapped whole", "");
	}

	/* An answer the module cannot write leaves no view behind. */
	{
		void *read_only = read_only_page();
		int before = views();

		check(read_only && request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, sizeof map, read_only, 8) == EFAULT &&
			      views() == before,
		      "a map request with an unwritable answer fails with EFAULT and leaves no view", "");
		check(read_only && request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, read_only, sizeof dma) == EFAULT &&
			      views() == before,
		      "a DMA-block request with an unwritable answer fails with EFAULT and leaves no view", "");
	}
	close(fd);
	fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);
	check(fd >= 0, "after close the device opens again (no view left holding it)", fd >= 0 ? "" : strerror(errno));
	if (fd >= 0)
		close(fd);
}

/* Maps SLOT's registers and expects EBUSY: a kernel driver owns the function,
 * or its registers share a page with another function's. */
static int map_refused(int slot)
{
	int fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);
	char detail[96];
	uint64_t view = 0;

	if (fd < 0 || iopl(3) != 0) {
		check(0, "open and iopl", strerror(errno));
		return 1;
	}
	uint32_t mem_base = config_read(slot, 0x14) & ~0xFu;
	struct MapMemoryRequest map = { ORVANE_INTERFACE_PCI, 0, mem_base, ORVANE_SPACE_MEMORY, 128 };
	int error = request(fd, IOCTL_ORVANE_MAP_MEMORY, &map, sizeof map, &view, sizeof view);
	snprintf(detail, sizeof detail, "registers at 0x%08x: %s", mem_base, errno_text(error));
	check(error == EBUSY, "a map of the function's registers is refused with EBUSY", detail);
	close(fd);
	return failures ? 1 : 0;
}

static int without_rawio(char **command)
{
	if (prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0) != 0) {
		perror("PR_CAPBSET_DROP");
		return 1;
	}
	execv(command[0], command);
	perror(command[0]);
	return 1;
}

static int dma_physical(void)
{
	struct DmaBlockInfo dma;
	int fd = open(ORVANEDRIVE_DEVICE_PATH, O_RDWR);

	if (fd < 0 || request(fd, IOCTL_ORVANE_MAP_DMA_BLOCK, NULL, 0, &dma, sizeof dma) != 0) {
		perror("DMA block");
		return 1;
	}
	printf("0x%x%08x\n", dma.physical_high, dma.physical_low);
	munmap((void *)(uintptr_t)dma.process_address, ORVANE_DMA_BLOCK_SIZE);
	close(fd);
	return 0;
}

/* FNV-1a of the RAM at `physical`, found among /proc/kcore's segments by
 * their physical addresses. */
static int block_sum(uint64_t physical)
{
	static uint8_t block[ORVANE_DMA_BLOCK_SIZE];
	Elf64_Ehdr header;
	int fd = open("/proc/kcore", O_RDONLY);

	if (fd < 0 || pread(fd, &header, sizeof header, 0) != (ssize_t)sizeof header) {
		perror("/proc/kcore");
		return 1;
	}
	for (int i = 0; i < header.e_phnum; i++) {
		Elf64_Phdr segment;

		if (pread(fd, &segment, sizeof segment, (off_t)(header.e_phoff + (uint64_t)i * sizeof segment)) !=
		    (ssize_t)sizeof segment)
			break;
		if (segment.p_type != PT_LOAD || segment.p_paddr == (Elf64_Addr)-1 || physical < segment.p_paddr ||
		    physical + sizeof block > segment.p_paddr + segment.p_memsz)
			continue;
		if (pread(fd, block, sizeof block, (off_t)(segment.p_offset + (physical - segment.p_paddr))) !=
		    (ssize_t)sizeof block)
			break;
		uint64_t hash = 0xcbf29ce484222325ull;
		for (size_t j = 0; j < sizeof block; j++)
			hash = (hash ^ block[j]) * 0x100000001b3ull;
		printf("%016llx\n", (unsigned long long)hash);
		close(fd);
		return 0;
	}
	fprintf(stderr, "0x%llx is not in /proc/kcore\n", (unsigned long long)physical);
	close(fd);
	return 1;
}

int main(int argc, char **argv)
{
	if (argc > 2 && strcmp(argv[1], "map-refused") == 0)
		return map_refused(atoi(argv[2]));
	if (argc > 2 && strcmp(argv[1], "without-rawio") == 0)
		return without_rawio(argv + 2);
	if (argc > 1 && strcmp(argv[1], "dma-physical") == 0)
		return dma_physical();
	if (argc > 2 && strcmp(argv[1], "block-sum") == 0)
		return block_sum(strtoull(argv[2], NULL, 0));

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
	check(ioctl(fd, 0x80002010u, NULL) != 0 && errno == ENOTTY, "an unknown request without an argument fails with ENOTTY",
	      "");
	plain_mmap_race(fd, mem_base);

	/* Every view holds the device open: the next checks need it closed. */
	if (dma.process_address)
		munmap((void *)(uintptr_t)dma.process_address, ORVANE_DMA_BLOCK_SIZE);
	close(fd);
	user_checks(mem_base);
	printf("probe: %d failed\n", failures);
	return failures ? 1 : 0;
}
