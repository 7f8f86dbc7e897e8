/*
 * Runs inside the VFIO test guest, beside the program:
 *
 *   vfio_fence_probe fence GROUP ADDRESS
 *       shows the IOMMU fence on the 21143 at ADDRESS (0000:00:02.0), whose
 *       IOMMU group is GROUP: with 64 KiB mapped at IOVA 0x40000000, a
 *       transmit descriptor placed in the program's memory just past that
 *       block (at what would be IOVA 0x40010000) and given to the chip is
 *       not fetched; once that memory is mapped too, the same descriptor is
 *       fetched and its frame sent (internal loopback).
 *   vfio_fence_probe hold GROUP
 *       holds the IOMMU group, as a program using the board does, until
 *       killed
 *   vfio_fence_probe as-user UID GID PROGRAM ARGS...
 *       runs the program as that user and group, without root
 *
 * Prints one "ok"/"FAILED" line per check; exit status 1 when any failed.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/vfio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#define BLOCK 0x10000u
#define IOVA 0x40000000u
#define CSR0 0x00
#define CSR1 0x08
#define CSR4 0x20
#define CSR5 0x28
#define CSR6 0x30
#define OWN 0x80000000u

static int failures;
static int device = -1;
static uint64_t bar_offset;

static void check(int passed, const char *what, const char *detail)
{
	printf("%s %s%s%s\n", passed ? "ok" : "FAILED", what, detail[0] ? ": " : "", detail);
	if (!passed)
		failures++;
}

/* The reason of a call that failed; nothing for one that worked. */
static const char *why(int result)
{
	return result == 0 ? "" : strerror(errno);
}

static void sleep_ms(int ms)
{
	struct timespec t = { ms / 1000, (ms % 1000) * 1000000L };
	nanosleep(&t, NULL);
}

static void csr_write(uint32_t csr, uint32_t value)
{
	if (pwrite(device, &value, 4, (off_t)(bar_offset + csr)) != 4)
		check(0, "CSR write", strerror(errno));
}

static uint32_t csr_read(uint32_t csr)
{
	uint32_t value = 0xffffffff;
	if (pread(device, &value, 4, (off_t)(bar_offset + csr)) != 4)
		check(0, "CSR read", strerror(errno));
	return value;
}

static int open_group(const char *group)
{
	char path[64];
	snprintf(path, sizeof path, "/dev/vfio/%s", group);
	int fd = open(path, O_RDWR);
	if (fd < 0)
		fprintf(stderr, "vfio_fence_probe: %s: %s\n", path, strerror(errno));
	return fd;
}

static int map(int container, void *memory, uint64_t iova, uint64_t size)
{
	struct vfio_iommu_type1_dma_map m = { .argsz = sizeof m,
		.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE,
		.vaddr = (uintptr_t)memory, .iova = iova, .size = size };
	return ioctl(container, VFIO_IOMMU_MAP_DMA, &m);
}

/* Resets the chip, queues the one descriptor at IOVA `ring` and starts the
 * transmit process in internal loopback. */
static void start_transmit(uint32_t ring)
{
	csr_write(CSR0, 1); /* software reset */
	sleep_ms(1);
	csr_write(CSR0, 0);
	csr_write(CSR4, ring);
	csr_write(CSR6, 0x00002000u | 0x00000400u); /* transmit on, internal loopback */
	csr_write(CSR1, 1);                          /* transmit poll demand */
	sleep_ms(200);
}

static int fence(const char *group_name, const char *address)
{
	char detail[200];
	int container = open("/dev/vfio/vfio", O_RDWR);
	int group = open_group(group_name);
	if (container < 0 || group < 0)
		return 1;
	struct vfio_group_status status = { .argsz = sizeof status };
	check(ioctl(group, VFIO_GROUP_GET_STATUS, &status) == 0 && (status.flags & VFIO_GROUP_FLAGS_VIABLE),
	      "the group is viable", "");
	int result = ioctl(group, VFIO_GROUP_SET_CONTAINER, &container);
	check(result == 0, "group set in the container", why(result));
	result = ioctl(container, VFIO_SET_IOMMU, VFIO_TYPE1v2_IOMMU);
	check(result == 0, "type-1 IOMMU set", why(result));
	device = ioctl(group, VFIO_GROUP_GET_DEVICE_FD, address);
	check(device >= 0, "device opened", device >= 0 ? "" : strerror(errno));
	if (device < 0)
		return 1;
	struct vfio_region_info bar = { .argsz = sizeof bar, .index = VFIO_PCI_BAR1_REGION_INDEX };
	struct vfio_region_info config = { .argsz = sizeof config, .index = VFIO_PCI_CONFIG_REGION_INDEX };
	ioctl(device, VFIO_DEVICE_GET_REGION_INFO, &bar);
	ioctl(device, VFIO_DEVICE_GET_REGION_INFO, &config);
	bar_offset = bar.offset;
	uint16_t command = 0;
	pread(device, &command, 2, (off_t)(config.offset + 4));
	command |= 0x6; /* memory space, bus master */
	pwrite(device, &command, 2, (off_t)(config.offset + 4));

	/* Two blocks of the program's memory side by side; only the first is
	 * mapped for the chip. */
	uint8_t *memory = mmap(NULL, 2 * BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	memset(memory, 0, 2 * BLOCK);
	result = map(container, memory, IOVA, BLOCK);
	check(result == 0, "64 KiB mapped at IOVA 0x40000000", why(result));
	volatile uint32_t *descriptor = (volatile uint32_t *)(memory + BLOCK);
	descriptor[0] = OWN;
	descriptor[1] = 0x62000000u | 60; /* last and first segment, end of ring, 60 bytes */
	descriptor[2] = IOVA + 0x100;     /* the frame, inside the mapped block */
	descriptor[3] = 0;
	memset(memory + 0x100, 0xa5, 60);

	start_transmit(IOVA + BLOCK);
	uint32_t csr5 = csr_read(CSR5);
	snprintf(detail, sizeof detail, "TDES0 0x%08x, CSR5 0x%08x", descriptor[0], csr5);
	check(descriptor[0] == OWN, "a descriptor outside the mapped IOVA is not fetched", detail);
	printf("fenced: descriptor at IOVA 0x%08x %s\n", IOVA + BLOCK, descriptor[0] == OWN ? "untouched" : "changed");

	result = map(container, memory + BLOCK, IOVA + BLOCK, BLOCK);
	check(result == 0, "the descriptor's memory mapped at IOVA 0x40010000", why(result));
	start_transmit(IOVA + BLOCK);
	snprintf(detail, sizeof detail, "TDES0 0x%08x, CSR5 0x%08x", descriptor[0], csr_read(CSR5));
	check(!(descriptor[0] & OWN), "once mapped, the same descriptor is fetched and its frame sent", detail);
	csr_write(CSR6, 0);
	csr_write(CSR0, 1);
	return failures ? 1 : 0;
}

static int hold(const char *group_name)
{
	int group = open_group(group_name);
	if (group < 0)
		return 1;
	printf("holding group %s\n", group_name);
	fflush(stdout);
	for (;;)
		pause();
}

static int as_user(uid_t uid, gid_t gid, char **command)
{
	if (setgroups(0, NULL) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
		perror("vfio_fence_probe: as-user");
		return 1;
	}
	execv(command[0], command);
	perror(command[0]);
	return 127;
}

int main(int argc, char **argv)
{
	if (argc > 3 && strcmp(argv[1], "fence") == 0)
		return fence(argv[2], argv[3]);
	if (argc > 2 && strcmp(argv[1], "hold") == 0)
		return hold(argv[2]);
	if (argc > 4 && strcmp(argv[1], "as-user") == 0)
		return as_user((uid_t)atoi(argv[2]), (gid_t)atoi(argv[3]), argv + 4);
	fprintf(stderr, "usage: vfio_fence_probe fence GROUP ADDRESS | hold GROUP | as-user UID GID PROGRAM ARGS...\n");
	return 2;
}
