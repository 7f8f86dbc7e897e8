// SPDX-License-Identifier: GPL-2.0
/*
 * orvanedrive: what the Orvane PCI diagnostics program cannot get by itself on
 * Linux, through one exclusive character device, /dev/orvanedrive:
 *
 *  - views of PCI memory ranges (an adapter's registers) in the calling
 *    process, non-cached; only ranges inside a memory BAR of a PCI function
 *    can be mapped, never arbitrary RAM;
 *  - a 64 KiB physically contiguous block below 4 GiB, allocated at load, for
 *    the adapter's descriptors and buffers, with its physical address;
 *  - microsecond busy-waits.
 *
 * Port access is not among them: Linux offers a module no way to give a
 * process an I/O permission map, so the program calls iopl(3) itself, as
 * root. The requests and records are in orvanedrive_ioctl.h.
 */
#include <linux/atomic.h>
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/gfp.h>
#include <linux/miscdevice.h>
#include <linux/mm.h>
#include <linux/mman.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "orvanedrive_ioctl.h"

static struct page *dma_pages;
static phys_addr_t dma_physical;
static atomic_t device_open = ATOMIC_INIT(0);

/*
 * The one mapping that mmap may make next. Views are made only by the
 * module's own requests, which check the range first; a plain mmap() of the
 * device finds no grant and is refused.
 */
static DEFINE_MUTEX(grant_lock);
static struct {
	bool pending;
	phys_addr_t physical; /* page-aligned */
	unsigned long length; /* whole pages */
	bool cached;
} grant;

/* Marks the views this module made, so that unmap removes only those. */
static const struct vm_operations_struct orvanedrive_vm_ops;

/* True when [start, start + length) lies inside one BAR of a function on
 * bus `bus` of PCI domain 0 (the domain that ports 0xCF8/0xCFC reach). */
static bool range_in_pci_bar(u32 bus, u64 start, u64 length, unsigned long type)
{
	struct pci_dev *pdev = NULL;
	u64 last = start + length - 1;
	int i;

	if (length == 0 || last < start)
		return false;
	for_each_pci_dev(pdev) {
		if (pci_domain_nr(pdev->bus) != 0 || pdev->bus->number != bus)
			continue;
		for (i = 0; i <= PCI_STD_RESOURCE_END; i++) {
			struct resource *r = &pdev->resource[i];

			if ((r->flags & type) && r->start <= start && last <= r->end) {
				pci_dev_put(pdev);
				return true;
			}
		}
	}
	return false;
}

/* Maps whole pages at `physical` into the caller through the grant; answers
 * the process address of the first page or a negative error. */
static long map_pages(struct file *file, phys_addr_t physical, unsigned long length, bool cached)
{
	unsigned long address;

	mutex_lock(&grant_lock);
	grant.pending = true;
	grant.physical = physical;
	grant.length = length;
	grant.cached = cached;
	address = vm_mmap(file, 0, length, PROT_READ | PROT_WRITE, MAP_SHARED, physical);
	grant.pending = false;
	mutex_unlock(&grant_lock);
	return (long)address; /* user addresses are positive; errors are -errno */
}

static int orvanedrive_mmap(struct file *file, struct vm_area_struct *vma)
{
	unsigned long length = vma->vm_end - vma->vm_start;
	phys_addr_t physical = (phys_addr_t)vma->vm_pgoff << PAGE_SHIFT;

	if (!grant.pending || grant.physical != physical || grant.length != length)
		return -EPERM;
	grant.pending = false;
	vma->vm_ops = &orvanedrive_vm_ops;
	/* The DMA block is ordinary RAM: x86 PCI DMA snoops the caches, and a
	 * non-cached alias of RAM that the kernel maps cached is not allowed. */
	if (!grant.cached)
		vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	return io_remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, length, vma->vm_page_prot);
}

static long map_memory(struct file *file, const struct MapMemoryRequest *request, u64 *answer)
{
	phys_addr_t first_page;
	unsigned long offset, length;
	long address;

	if (request->interface_type != ORVANE_INTERFACE_PCI || request->length == 0)
		return -EINVAL;
	if (request->address_space == ORVANE_SPACE_IO) {
		/* x86 port numbers are the bus addresses: nothing to map. */
		if (!range_in_pci_bar(request->bus_number, request->bus_address, request->length, IORESOURCE_IO))
			return -EINVAL;
		*answer = request->bus_address;
		return 0;
	}
	if (request->address_space != ORVANE_SPACE_MEMORY ||
	    !range_in_pci_bar(request->bus_number, request->bus_address, request->length, IORESOURCE_MEM))
		return -EINVAL;
	first_page = request->bus_address & PAGE_MASK;
	offset = request->bus_address & ~PAGE_MASK;
	length = PAGE_ALIGN(offset + request->length);
	address = map_pages(file, first_page, length, false);
	if (IS_ERR_VALUE(address))
		return address;
	*answer = (unsigned long)address + offset;
	return 0;
}

/* Removes the view of this module that contains `address`. */
static long unmap_memory(u64 address)
{
	struct mm_struct *mm = current->mm;
	struct vm_area_struct *vma;
	unsigned long start, length;

	mmap_read_lock(mm);
	vma = find_vma(mm, address);
	if (!vma || vma->vm_start > address || vma->vm_ops != &orvanedrive_vm_ops) {
		mmap_read_unlock(mm);
		return -EINVAL;
	}
	start = vma->vm_start;
	length = vma->vm_end - vma->vm_start;
	mmap_read_unlock(mm);
	return vm_munmap(start, length);
}

static long map_dma_block(struct file *file, struct DmaBlockInfo *info)
{
	long address = map_pages(file, dma_physical, ORVANE_DMA_BLOCK_SIZE, true);

	if (IS_ERR_VALUE(address))
		return address;
	memset(info, 0, sizeof(*info));
	info->process_address = (unsigned long)address;
	info->size = ORVANE_DMA_BLOCK_SIZE;
	info->physical_low = lower_32_bits(dma_physical);
	info->physical_high = upper_32_bits(dma_physical);
	return 0;
}

static void stall(u32 microseconds)
{
	while (microseconds >= 1000) {
		udelay(1000);
		microseconds -= 1000;
	}
	udelay(microseconds);
}

static long orvanedrive_ioctl(struct file *file, unsigned int code, unsigned long argument)
{
	struct orvane_request __user *user_request = (struct orvane_request __user *)argument;
	void __user *input, *output;
	struct orvane_request request;
	union {
		struct MapMemoryRequest map;
		struct DmaBlockInfo dma;
		u64 address;
		u32 microseconds;
	} in, out;
	u32 returned = 0;
	long status;

	if (copy_from_user(&request, user_request, sizeof(request)))
		return -EFAULT;
	input = u64_to_user_ptr(request.input);
	output = u64_to_user_ptr(request.output);

	switch (code) {
	case IOCTL_ORVANE_MAP_MEMORY:
		if (request.input_length < sizeof(in.map) || request.output_length < sizeof(out.address))
			return -EINVAL;
		if (copy_from_user(&in.map, input, sizeof(in.map)))
			return -EFAULT;
		status = map_memory(file, &in.map, &out.address);
		returned = sizeof(out.address);
		break;
	case IOCTL_ORVANE_UNMAP_MEMORY:
		if (request.input_length < sizeof(in.address))
			return -EINVAL;
		if (copy_from_user(&in.address, input, sizeof(in.address)))
			return -EFAULT;
		status = unmap_memory(in.address);
		break;
	case IOCTL_ORVANE_MAP_DMA_BLOCK:
		if (request.output_length < sizeof(out.dma))
			return -EINVAL;
		status = map_dma_block(file, &out.dma);
		returned = sizeof(out.dma);
		break;
	case IOCTL_ORVANE_STALL:
		if (request.input_length < sizeof(in.microseconds))
			return -EINVAL;
		if (copy_from_user(&in.microseconds, input, sizeof(in.microseconds)))
			return -EFAULT;
		/* Bounded, so that a bad request cannot hold a CPU for long. */
		if (in.microseconds > ORVANE_STALL_MAX_US)
			return -EINVAL;
		stall(in.microseconds);
		status = 0;
		break;
	default:
		return -ENOTTY;
	}
	if (status)
		return status;
	if (returned && copy_to_user(output, &out, returned))
		return -EFAULT;
	if (put_user(returned, &user_request->returned))
		return -EFAULT;
	return 0;
}

static int orvanedrive_open(struct inode *inode, struct file *file)
{
	if (!capable(CAP_SYS_RAWIO))
		return -EPERM;
	/* One user at a time: two programs driving one adapter would corrupt
	 * each other's descriptors in the one DMA block. */
	if (atomic_cmpxchg(&device_open, 0, 1) != 0)
		return -EBUSY;
	return nonseekable_open(inode, file);
}

/* Called once the descriptor is closed and every view made through it is
 * gone (each view holds the file), so the DMA block is no longer in use. */
static int orvanedrive_release(struct inode *inode, struct file *file)
{
	atomic_set(&device_open, 0);
	return 0;
}

static const struct file_operations orvanedrive_fops = {
	.owner = THIS_MODULE,
	.open = orvanedrive_open,
	.release = orvanedrive_release,
	.unlocked_ioctl = orvanedrive_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.mmap = orvanedrive_mmap,
};

static struct miscdevice orvanedrive_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = ORVANEDRIVE_MODULE_NAME,
	.fops = &orvanedrive_fops,
	.mode = 0600,
};

static int __init orvanedrive_init(void)
{
	int error;

	dma_pages = alloc_pages(GFP_KERNEL | GFP_DMA32 | __GFP_ZERO | __GFP_NOWARN, get_order(ORVANE_DMA_BLOCK_SIZE));
	if (!dma_pages) {
		pr_err("orvanedrive: no 64 KiB contiguous block below 4 GiB\n");
		return -ENOMEM;
	}
	dma_physical = page_to_phys(dma_pages);
	if (dma_physical + ORVANE_DMA_BLOCK_SIZE - 1 > 0xFFFFFFFFull) {
		__free_pages(dma_pages, get_order(ORVANE_DMA_BLOCK_SIZE));
		return -ENOMEM;
	}
	error = misc_register(&orvanedrive_device);
	if (error) {
		__free_pages(dma_pages, get_order(ORVANE_DMA_BLOCK_SIZE));
		return error;
	}
	return 0;
}

static void __exit orvanedrive_exit(void)
{
	misc_deregister(&orvanedrive_device);
	__free_pages(dma_pages, get_order(ORVANE_DMA_BLOCK_SIZE));
}

module_init(orvanedrive_init);
module_exit(orvanedrive_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Port-free hardware access for the Orvane PCI diagnostics program");
