// SPDX-License-Identifier: GPL-2.0
/*
 * orvanedrive: what the Orvane PCI diagnostics program cannot get by itself on
 * Linux, through one exclusive character device, /dev/orvanedrive:
 *
 *  - views of PCI memory ranges (an adapter's registers) in the calling
 *    process, non-cached; only ranges inside a memory BAR of a PCI function
 *    that no kernel driver owns, on pages that hold no other function's
 *    registers, can be mapped, never arbitrary RAM;
 *  - a 64 KiB physically contiguous block below 4 GiB, allocated at load, for
 *    the adapter's descriptors and buffers, with its physical address;
 *  - microsecond busy-waits.
 *
 * The program may die with an adapter still running on its rings in the DMA
 * block. So the module remembers every function whose registers it mapped and,
 * once the last user of the device is gone, turns their bus mastering off:
 * only then may the block be freed (unload) or handed to the next user (who
 * gets it cleared).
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
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/version.h>

#include "orvanedrive_ioctl.h"

static struct page *dma_pages;
static phys_addr_t dma_physical;
static atomic_t device_open = ATOMIC_INIT(0);

/*
 * The one mapping that mmap may make next. Views are made only by the
 * module's own requests, which check the range first and call vm_mmap() with
 * `task` set to the calling thread; a plain mmap() of the device, from any
 * other thread at any moment, finds no grant of its own and is refused.
 * `state_lock` also guards the list of mapped functions.
 */
static DEFINE_MUTEX(state_lock);
static struct {
	struct task_struct *task; /* the thread inside vm_mmap(), or NULL */
	phys_addr_t physical; /* page-aligned */
	unsigned long length; /* whole pages */
	bool cached;
} grant;

/* A function whose registers were mapped since the device was opened. */
struct mapped_function {
	struct list_head link;
	struct pci_dev *pdev; /* holds a reference */
};
static LIST_HEAD(mapped_functions);

/* Marks the views this module made, so that unmap removes only those. */
static const struct vm_operations_struct orvanedrive_vm_ops;

/* The function with a BAR of `type` that holds all of [start, start + length)
 * on bus `bus` of PCI domain 0 (the domain that ports 0xCF8/0xCFC reach), with
 * a reference the caller puts; NULL when there is none. */
static struct pci_dev *bar_owner(u32 bus, u64 start, u64 length, unsigned long type)
{
	struct pci_dev *pdev = NULL;
	u64 last = start + length - 1;
	int i;

	if (length == 0 || last < start)
		return NULL;
	for_each_pci_dev(pdev) {
		if (pci_domain_nr(pdev->bus) != 0 || pdev->bus->number != bus)
			continue;
		for (i = 0; i <= PCI_STD_RESOURCE_END; i++) {
			struct resource *r = &pdev->resource[i];

			if ((r->flags & type) && r->start <= start && last <= r->end)
				return pdev; /* the iterator's reference goes to the caller */
		}
	}
	return NULL;
}

/* True when [first, last] holds a memory range of a function other than
 * `owner` (its BARs and its expansion ROM; a bridge's windows are the path to
 * the owner, not registers). Linux packs small BARs of different functions
 * into one page when it assigns them itself (after a rescan, on hot-plug). */
static bool holds_other_function(const struct pci_dev *owner, u64 first, u64 last)
{
	struct pci_dev *pdev = NULL;
	int i;

	for_each_pci_dev(pdev) {
		if (pdev == owner)
			continue;
		for (i = 0; i <= PCI_ROM_RESOURCE; i++) {
			struct resource *r = &pdev->resource[i];

			if (!(r->flags & IORESOURCE_MEM) || (r->flags & IORESOURCE_UNSET) || !resource_size(r))
				continue;
			if (r->start <= last && first <= r->end) {
				pci_dev_put(pdev);
				return true;
			}
		}
	}
	return false;
}

/* Remembers `pdev` (state_lock held) so that its bus mastering is turned off
 * when the device's last user is gone. */
static int remember_function(struct pci_dev *pdev)
{
	struct mapped_function *f;

	list_for_each_entry(f, &mapped_functions, link)
		if (f->pdev == pdev)
			return 0;
	f = kmalloc(sizeof(*f), GFP_KERNEL);
	if (!f)
		return -ENOMEM;
	f->pdev = pci_dev_get(pdev);
	list_add(&f->link, &mapped_functions);
	return 0;
}

/* Stops every remembered function from reaching memory: whatever the program
 * left running (rings in the DMA block, receive on) can no longer write to
 * the block once it is freed or handed to someone else. A function a kernel
 * driver took over meanwhile is that driver's to manage. */
static void stop_mapped_functions(void)
{
	struct mapped_function *f, *next;
	u16 command;

	mutex_lock(&state_lock);
	list_for_each_entry_safe(f, next, &mapped_functions, link) {
		if (!f->pdev->dev.driver) {
			pci_read_config_word(f->pdev, PCI_COMMAND, &command);
			pci_write_config_word(f->pdev, PCI_COMMAND, command & ~PCI_COMMAND_MASTER);
			/* Read back: the write has reached the function before the
			 * block is released. */
			pci_read_config_word(f->pdev, PCI_COMMAND, &command);
			f->pdev->is_busmaster = 0;
		}
		pci_dev_put(f->pdev);
		list_del(&f->link);
		kfree(f);
	}
	mutex_unlock(&state_lock);
}

/* Maps whole pages at `physical` into the caller through the grant
 * (state_lock held); answers the process address of the first page or a
 * negative error. */
static long map_pages(struct file *file, phys_addr_t physical, unsigned long length, bool cached)
{
	unsigned long address;

	grant.physical = physical;
	grant.length = length;
	grant.cached = cached;
	WRITE_ONCE(grant.task, current);
	address = vm_mmap(file, 0, length, PROT_READ | PROT_WRITE, MAP_SHARED, physical);
	WRITE_ONCE(grant.task, NULL);
	return (long)address; /* user addresses are positive; errors are -errno */
}

static int orvanedrive_mmap(struct file *file, struct vm_area_struct *vma)
{
	unsigned long length = vma->vm_end - vma->vm_start;
	phys_addr_t physical = (phys_addr_t)vma->vm_pgoff << PAGE_SHIFT;

	/* Only the thread inside map_pages() ever sees itself here; the other
	 * fields were written by that same thread. */
	if (READ_ONCE(grant.task) != current || grant.physical != physical || grant.length != length)
		return -EPERM;
	WRITE_ONCE(grant.task, NULL);
	vma->vm_ops = &orvanedrive_vm_ops;
	/* The DMA block is ordinary RAM: x86 PCI DMA snoops the caches, and a
	 * non-cached alias of RAM that the kernel maps cached is not allowed. */
	if (!grant.cached)
		vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	return io_remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, length, vma->vm_page_prot);
}

/* A view is removed whole or not at all: the memory type of a register range
 * is reserved for the whole view, and a piece of it left behind would free
 * that reservation piecemeal. */
static int orvanedrive_may_split(struct vm_area_struct *vma, unsigned long address)
{
	return -EINVAL;
}

static const struct vm_operations_struct orvanedrive_vm_ops = {
	.may_split = orvanedrive_may_split,
};

/* Maps a memory range for the caller (state_lock held): the answer is the
 * process address of its first byte; *view is the address of the view made,
 * 0 when none was (an I/O range maps nothing). */
static long map_memory(struct file *file, const struct MapMemoryRequest *request, u64 *answer, unsigned long *view)
{
	struct pci_dev *owner;
	phys_addr_t first_page;
	unsigned long offset, length;
	long address;
	int error;

	*view = 0;
	if (request->interface_type != ORVANE_INTERFACE_PCI || request->length == 0)
		return -EINVAL;
	if (request->address_space == ORVANE_SPACE_IO) {
		/* x86 port numbers are the bus addresses: nothing to map. */
		owner = bar_owner(request->bus_number, request->bus_address, request->length, IORESOURCE_IO);
		if (!owner)
			return -EINVAL;
		pci_dev_put(owner);
		*answer = request->bus_address;
		return 0;
	}
	if (request->address_space != ORVANE_SPACE_MEMORY)
		return -EINVAL;
	owner = bar_owner(request->bus_number, request->bus_address, request->length, IORESOURCE_MEM);
	if (!owner)
		return -EINVAL;
	first_page = request->bus_address & PAGE_MASK;
	offset = request->bus_address & ~PAGE_MASK;
	length = PAGE_ALIGN(offset + request->length);
	/* The view reaches every byte of its pages: none may belong to another
	 * function, nor may the function be a kernel driver's. */
	if (owner->dev.driver || holds_other_function(owner, first_page, first_page + length - 1)) {
		pci_dev_put(owner);
		return -EBUSY;
	}
	error = remember_function(owner);
	pci_dev_put(owner);
	if (error)
		return error;
	address = map_pages(file, first_page, length, false);
	if (IS_ERR_VALUE(address))
		return address;
	*view = (unsigned long)address;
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

/* Maps the DMA block for the caller (state_lock held). */
static long map_dma_block(struct file *file, struct DmaBlockInfo *info, unsigned long *view)
{
	long address = map_pages(file, dma_physical, ORVANE_DMA_BLOCK_SIZE, true);

	*view = 0;
	if (IS_ERR_VALUE(address))
		return address;
	*view = (unsigned long)address;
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
	unsigned long view = 0;
	u32 returned = 0;
	long status;

	switch (code) {
	case IOCTL_ORVANE_MAP_MEMORY:
	case IOCTL_ORVANE_UNMAP_MEMORY:
	case IOCTL_ORVANE_MAP_DMA_BLOCK:
	case IOCTL_ORVANE_STALL:
		break;
	default:
		return -ENOTTY;
	}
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
		/* A shared writable view needs a descriptor open for writing. */
		if (!(file->f_mode & FMODE_WRITE))
			return -EACCES;
		mutex_lock(&state_lock);
		status = map_memory(file, &in.map, &out.address, &view);
		mutex_unlock(&state_lock);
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
		if (!(file->f_mode & FMODE_WRITE))
			return -EACCES;
		mutex_lock(&state_lock);
		status = map_dma_block(file, &out.dma, &view);
		mutex_unlock(&state_lock);
		returned = sizeof(out.dma);
		break;
	default: /* IOCTL_ORVANE_STALL */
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
	}
	if (status)
		return status;
	if ((returned && copy_to_user(output, &out, returned)) || put_user(returned, &user_request->returned)) {
		/* The caller never learns where a view is that it cannot be told
		 * of: take it back, or it would hold the device open. */
		if (view)
			unmap_memory(view);
		return -EFAULT;
	}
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
	/* Nobody sees what the previous user left in the block. */
	memset(page_address(dma_pages), 0, ORVANE_DMA_BLOCK_SIZE);
	return nonseekable_open(inode, file);
}

/* Called once the descriptor is closed and every view made through it is
 * gone (each view holds the file), so the DMA block is no longer in use by
 * the program; the adapters it drove are stopped from using it too. */
static int orvanedrive_release(struct inode *inode, struct file *file)
{
	stop_mapped_functions();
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
