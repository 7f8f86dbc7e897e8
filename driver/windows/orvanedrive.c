/* OrvaneDrive: grants the diagnostics program every I/O port, maps the PCI
 * memory ranges of present functions into it, lends it a physically
 * contiguous DMA block and busy-waits on request.
 *
 * Only SYSTEM and Administrators may open the device, one handle at a time.
 * Every request runs at PASSIVE_LEVEL in the context of the process that
 * opened the device; the views it makes are recorded, so that an unmap
 * removes only those, and closing the handle removes what is left. */
#include "orvanedrive_nt.h"
#include "orvanedrive_ioctl.h"

#define IOPM_SIZE 8192              /* one bit per port, 65,536 ports */
#define MAX_STALL_MICROSECONDS 10000 /* the longest busy-wait granted */
#define MAX_VIEWS 16                /* the program holds three at most */
#define SECTION_GRANULARITY 0x10000 /* a physical-memory view starts on this boundary */

typedef struct OrvaneView {
  PVOID base; /* as mapped: the view's start in the process */
  SIZE_T size;
  BOOLEAN dmaBlock;
} OrvaneView;

static PVOID OrvaneMem;    /* the DMA block, allocated at load */
static PUCHAR IOPM_local;  /* all zeros: every port allowed */
static KMUTEX viewLock;    /* guards the views and the configuration cycles */
static OrvaneView views[MAX_VIEWS];
static ULONG viewCount;
static PEPROCESS opener;   /* the process holding the device open, referenced */

static const WCHAR deviceNameText[] = L"\\Device\\OrvaneDrive";
static const WCHAR linkNameText[] = L"\\DosDevices\\OrvaneDrive";
static const WCHAR physicalMemoryText[] = L"\\Device\\PhysicalMemory";

static void SetIOPermissionMap(ULONG map) {
  Ke386SetIoAccessMap(map, IOPM_local);
  Ke386IoSetAccessProcess(IoGetCurrentProcess(), map);
}

static void GiveIO(void) { SetIOPermissionMap(1); }

static void LockViews(void) { KeWaitForSingleObject(&viewLock, Executive, KernelMode, FALSE, NULL); }
static void UnlockViews(void) { KeReleaseMutex(&viewLock, FALSE); }

/* ---- Who may open the device ----
 * What IoCreateDeviceSecure does with SDDL_DEVOBJ_SYS_ALL_ADM_ALL; that
 * routine lives in the WDK's static wdmsec library, which mingw-w64 lacks.
 * The device still carries DO_DEVICE_INITIALIZING here, so no open can slip
 * in before its descriptor is set, and the link is made only afterwards. */
static NTSTATUS AdmitOnlySystemAndAdministrators(PDEVICE_OBJECT device) {
  SECURITY_DESCRIPTOR descriptor;
  ULONG aclBuffer[32]; /* an ACL of two ACEs is 52 bytes */
  PACL acl = (PACL)aclBuffer;
  NTSTATUS status = RtlCreateSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  if (NT_SUCCESS(status)) status = RtlCreateAcl(acl, sizeof aclBuffer, ACL_REVISION);
  if (NT_SUCCESS(status))
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, SeExports->SeLocalSystemSid);
  if (NT_SUCCESS(status))
    status = RtlAddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, SeExports->SeAliasAdminsSid);
  if (NT_SUCCESS(status)) status = RtlSetDaclSecurityDescriptor(&descriptor, TRUE, acl, FALSE);
  if (NT_SUCCESS(status))
    status = ObSetSecurityObjectByPointer(device, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          &descriptor);
  return status;
}

/* ---- Which ranges may be mapped ----
 * A legacy driver sits on no PCI device's stack, so the PCI bus driver does
 * not tell it the functions' resources: it reads configuration space through
 * the HAL, as it is now, at each request. */
static ULONG ConfigRead(ULONG bus, ULONG slot, ULONG offset, ULONG length) {
  ULONG value = 0xFFFFFFFF;
  if (HalGetBusDataByOffset(PCIConfiguration, bus, slot, &value, offset, length) != length) return 0xFFFFFFFF;
  return length == 4 ? value : value & ((1u << (8 * length)) - 1);
}

static void ConfigWrite(ULONG bus, ULONG slot, ULONG offset, ULONG value, ULONG length) {
  HalSetBusDataByOffset(PCIConfiguration, bus, slot, &value, offset, length);
}

/* The size of the memory BAR at `offset` by the standard probe: all ones
 * written, the hard-wired zeros read back, the base restored. Memory decoding
 * is off meanwhile, so that the function never answers at the probe's
 * address. 0 when the BAR is not implemented. */
static ULONGLONG SizeMemoryBar(ULONG bus, ULONG slot, ULONG offset, BOOLEAN wide) {
  const ULONG command = ConfigRead(bus, slot, 0x04, 2);
  const ULONG low = ConfigRead(bus, slot, offset, 4);
  const ULONG high = wide ? ConfigRead(bus, slot, offset + 4, 4) : 0;
  ULONGLONG mask;
  if (command & 0x2) ConfigWrite(bus, slot, 0x04, command & ~0x2u, 2);
  ConfigWrite(bus, slot, offset, 0xFFFFFFFF, 4);
  mask = ConfigRead(bus, slot, offset, 4) & ~0xFull;
  ConfigWrite(bus, slot, offset, low, 4);
  if (wide) {
    ConfigWrite(bus, slot, offset + 4, 0xFFFFFFFF, 4);
    mask |= (ULONGLONG)ConfigRead(bus, slot, offset + 4, 4) << 32;
    ConfigWrite(bus, slot, offset + 4, high, 4);
  } else {
    mask |= 0xFFFFFFFF00000000ull;
  }
  if (command & 0x2) ConfigWrite(bus, slot, 0x04, command, 2);
  return (mask & 0xFFFFFFFFull) == 0 && (!wide || (mask >> 32) == 0) ? 0 : ~mask + 1;
}

/* True when [first, last] lies inside one memory BAR of a present function
 * on `bus`. Only BARs that could hold the range are probed: a BAR's base is
 * aligned to its size, so one whose lowest set base bit is below the
 * distance to `last` is too small without asking. */
static BOOLEAN RangeInMemoryBar(ULONG bus, ULONGLONG first, ULONGLONG last) {
  ULONG device, function, index;
  for (device = 0; device < 32; ++device) {
    for (function = 0; function < 8; ++function) {
      PCI_SLOT_NUMBER slot;
      ULONG header, bars;
      slot.u.AsULONG = 0;
      slot.u.bits.DeviceNumber = device;
      slot.u.bits.FunctionNumber = function;
      if ((ConfigRead(bus, slot.u.AsULONG, 0x00, 4) & 0xFFFF) == 0xFFFF) {
        if (function == 0) break; /* no function 0: an empty slot */
        continue;
      }
      header = ConfigRead(bus, slot.u.AsULONG, 0x0E, 1);
      bars = (header & 0x7F) == 0 ? 6 : (header & 0x7F) == 1 ? 2 : 0;
      for (index = 0; index < bars; ++index) {
        const ULONG offset = 0x10 + 4 * index;
        const ULONG low = ConfigRead(bus, slot.u.AsULONG, offset, 4);
        const BOOLEAN wide = (low & 0x7) == 0x4 && index + 1 < bars;
        ULONGLONG base = low & ~0xFull;
        if (low & 0x1) continue; /* an I/O BAR */
        if (wide) base |= (ULONGLONG)ConfigRead(bus, slot.u.AsULONG, offset + 4, 4) << 32;
        if (base != 0 && base <= first && last - base < (base & (~base + 1))) {
          const ULONGLONG size = SizeMemoryBar(bus, slot.u.AsULONG, offset, wide);
          if (size != 0 && last - base < size) return TRUE;
        }
        if (wide) ++index;
      }
      if (function == 0 && !(header & 0x80)) break; /* a single-function device */
    }
  }
  return FALSE;
}

/* True when [first, last] touches RAM: the kernel's memory and the DMA block
 * are never lent out, even where a BAR has been moved over them. */
static BOOLEAN OverlapsRam(ULONGLONG first, ULONGLONG last) {
  PPHYSICAL_MEMORY_RANGE ranges = MmGetPhysicalMemoryRanges();
  PPHYSICAL_MEMORY_RANGE range;
  BOOLEAN overlaps = FALSE;
  if (ranges == NULL) return TRUE;
  for (range = ranges; range->BaseAddress.QuadPart != 0 || range->NumberOfBytes.QuadPart != 0; ++range) {
    const ULONGLONG start = (ULONGLONG)range->BaseAddress.QuadPart;
    const ULONGLONG end = start + (ULONGLONG)range->NumberOfBytes.QuadPart - 1;
    if (first <= end && start <= last) overlaps = TRUE;
  }
  ExFreePool(ranges);
  return overlaps;
}

/* ---- Views ---- */

/* Opens the physical-memory section with a kernel handle: no handle to it
 * ever appears in the calling process. */
static NTSTATUS OpenPhysicalMemory(HANDLE* section) {
  UNICODE_STRING name;
  OBJECT_ATTRIBUTES attributes;
  RtlInitUnicodeString(&name, physicalMemoryText);
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  return ZwOpenSection(section, SECTION_ALL_ACCESS, &attributes);
}

/* Maps `length` bytes of physical memory at `physical` into the current
 * process, records the view and answers the process address of exactly that
 * physical byte (the system rounds the view's start down to its allocation
 * granularity). Child processes do not inherit the view. Called locked. */
static NTSTATUS MapPhysicalView(PHYSICAL_ADDRESS physical, SIZE_T length, ULONG protect, BOOLEAN dmaBlock,
                                ULONG* address) {
  PVOID base = NULL;
  PHYSICAL_ADDRESS viewStart = physical;
  SIZE_T viewSize = length;
  HANDLE section;
  NTSTATUS status;
  if (viewCount == MAX_VIEWS) return STATUS_INSUFFICIENT_RESOURCES;
  status = OpenPhysicalMemory(&section);
  if (!NT_SUCCESS(status)) return status;
  status = ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, length, &viewStart, &viewSize, ViewUnmap, 0,
                              protect);
  ZwClose(section);
  if (!NT_SUCCESS(status)) return status;
  views[viewCount].base = base;
  views[viewCount].size = viewSize;
  views[viewCount].dmaBlock = dmaBlock;
  ++viewCount;
  *address = (ULONG)((ULONG_PTR)base + (ULONG_PTR)(physical.QuadPart - viewStart.QuadPart));
  return STATUS_SUCCESS;
}

/* Unmaps the recorded view `index` from the current process and forgets it
 * once it is gone. Called locked. */
static NTSTATUS UnmapRecordedView(ULONG index) {
  NTSTATUS status = ZwUnmapViewOfSection(NtCurrentProcess(), views[index].base);
  if (NT_SUCCESS(status) || status == STATUS_NOT_MAPPED_VIEW) views[index] = views[--viewCount];
  return status;
}

static BOOLEAN DmaBlockViewed(void) {
  ULONG i;
  for (i = 0; i < viewCount; ++i)
    if (views[i].dmaBlock) return TRUE;
  return FALSE;
}

/* ---- Requests ---- */

static NTSTATUS OrvaneDriveMapTheMemory(PDEVICE_OBJECT device, PVOID buffer, ULONG inputLength, ULONG outputLength) {
  const MapMemoryRequest* request = (const MapMemoryRequest*)buffer;
  ULONGLONG first, last, viewFirst, viewLast;
  PHYSICAL_ADDRESS busStart, start;
  ULONG space = ORVANE_MEMORY_SPACE, bus, length, address = 0;
  NTSTATUS status;
  (void)device;

  if (inputLength < sizeof(MapMemoryRequest) || outputLength < sizeof(ULONG)) return STATUS_INSUFFICIENT_RESOURCES;
  /* Only PCI memory: an I/O range has nothing to map (the ports are the
   * process's already). */
  if (request->interfaceType != ORVANE_PCI_BUS_INTERFACE || request->addressSpace != ORVANE_MEMORY_SPACE)
    return STATUS_INVALID_PARAMETER;
  bus = request->busNumber;
  length = request->length;
  first = ((ULONGLONG)request->busAddressHigh << 32) | request->busAddressLow;
  last = first + length - 1;
  /* A zero length would map to the end of physical memory. */
  if (length == 0 || last < first) return STATUS_INVALID_PARAMETER;

  busStart.QuadPart = (LONGLONG)first;
  if (!HalTranslateBusAddress(PCIBus, bus, busStart, &space, &start) || space != ORVANE_MEMORY_SPACE)
    return STATUS_UNSUCCESSFUL;
  /* The view reaches back to its granularity boundary and on to the end of
   * the last page: none of that may be RAM. */
  viewFirst = (ULONGLONG)start.QuadPart & ~(ULONGLONG)(SECTION_GRANULARITY - 1);
  viewLast = ((ULONGLONG)start.QuadPart + (last - first)) | 0xFFF;
  if (viewLast < (ULONGLONG)start.QuadPart) return STATUS_INVALID_PARAMETER;

  LockViews();
  if (!RangeInMemoryBar(bus, first, last) || OverlapsRam(viewFirst, viewLast))
    status = STATUS_INVALID_PARAMETER;
  else
    status = MapPhysicalView(start, length, PAGE_READWRITE | PAGE_NOCACHE, FALSE, &address);
  UnlockViews();
  if (NT_SUCCESS(status)) *(ULONG*)buffer = address;
  return status;
}

static NTSTATUS OrvaneDriveUnmapTheMemory(PVOID buffer, ULONG inputLength) {
  ULONG_PTR address;
  NTSTATUS status = STATUS_NOT_MAPPED_VIEW;
  ULONG i;
  if (inputLength < sizeof(ULONG)) return STATUS_INSUFFICIENT_RESOURCES;
  address = *(const ULONG*)buffer;
  LockViews();
  for (i = 0; i < viewCount; ++i) {
    const ULONG_PTR base = (ULONG_PTR)views[i].base;
    if (address >= base && address - base < views[i].size) {
      status = UnmapRecordedView(i);
      break;
    }
  }
  UnlockViews();
  return status;
}

static NTSTATUS OrvaneDriveMapOrvaneMem(PDEVICE_OBJECT device, PVOID buffer, ULONG inputLength, ULONG outputLength) {
  DmaBlockInfo* info = (DmaBlockInfo*)buffer;
  PHYSICAL_ADDRESS physical;
  ULONG address = 0;
  NTSTATUS status;
  (void)device;
  (void)inputLength;

  if (outputLength < sizeof(DmaBlockInfo)) return STATUS_INSUFFICIENT_RESOURCES;
  physical = MmGetPhysicalAddress(OrvaneMem);
  /* Cached, as the kernel maps the block: x86 PCI DMA snoops the caches, and
   * two mappings of one page must not disagree about caching. */
  LockViews();
  status = MapPhysicalView(physical, ORVANE_DMA_BLOCK_SIZE, PAGE_READWRITE, TRUE, &address);
  UnlockViews();
  if (NT_SUCCESS(status)) {
    info->processAddress = address;
    info->size = ORVANE_DMA_BLOCK_SIZE;
    info->physicalLow = physical.LowPart;
    info->physicalHigh = (ULONG)physical.HighPart;
  }
  return status;
}

static NTSTATUS OrvaneDriveDeviceControl(PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack) {
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  NTSTATUS status;

  /* The codes admit any access, so the handle's access is checked here: read
   * and write, from the process that opened the device. */
  status = IoValidateDeviceIoControlAccess(irp, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
  if (!NT_SUCCESS(status)) return status;
  if (IoGetCurrentProcess() != opener) return STATUS_ACCESS_DENIED;

  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_ORVANE_MAP_MEMORY:
      status = OrvaneDriveMapTheMemory(device, buffer, inputLength, outputLength);
      if (!NT_SUCCESS(status)) return STATUS_INVALID_PARAMETER;
      irp->IoStatus.Information = sizeof(ULONG);
      return STATUS_SUCCESS;
    case IOCTL_ORVANE_UNMAP_MEMORY:
      return OrvaneDriveUnmapTheMemory(buffer, inputLength);
    case IOCTL_ORVANE_MAP_DMA_BLOCK:
      status = OrvaneDriveMapOrvaneMem(device, buffer, inputLength, outputLength);
      if (!NT_SUCCESS(status)) return STATUS_INVALID_PARAMETER;
      irp->IoStatus.Information = sizeof(DmaBlockInfo);
      return STATUS_SUCCESS;
    case IOCTL_ORVANE_STALL:
      if (inputLength < sizeof(ULONG) || *(const ULONG*)buffer > MAX_STALL_MICROSECONDS)
        return STATUS_INVALID_PARAMETER;
      KeStallExecutionProcessor(*(const ULONG*)buffer);
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_PARAMETER;
  }
}

/* The last handle is closing: its views go now, in the process that opened
 * the device (a handle duplicated elsewhere may be closed from there). A view
 * that cannot be unmapped stays recorded, and with it the DMA block. */
static void RemoveViews(void) {
  KAPC_STATE apcState;
  BOOLEAN attach;
  ULONG i;
  if (opener == NULL) return;
  /* Attached before the lock is taken: a thread that owns a mutex must not
   * attach to another process. */
  attach = IoGetCurrentProcess() != opener;
  if (attach) KeStackAttachProcess((PKPROCESS)opener, &apcState);
  LockViews();
  for (i = viewCount; i > 0; --i) UnmapRecordedView(i - 1);
  UnlockViews();
  if (attach) KeUnstackDetachProcess(&apcState);
}

static NTSTATUS NTAPI OrvaneDriveDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;

  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      /* Exclusive: no other handle is open, so no other opener is held. */
      opener = IoGetCurrentProcess();
      ObReferenceObject(opener);
      GiveIO();
      break;
    case IRP_MJ_DEVICE_CONTROL:
      status = OrvaneDriveDeviceControl(device, irp, stack);
      break;
    case IRP_MJ_CLEANUP:
      RemoveViews();
      break;
    case IRP_MJ_CLOSE:
      if (opener != NULL) ObDereferenceObject(opener);
      opener = NULL;
      break;
    default:
      break;
  }
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Takes the ports back: map 1 denies every port again, so a process that was
 * given it loses the ports with the driver instead of keeping them for good. */
static void RevokeIO(void) {
  ULONG i;
  for (i = 0; i < IOPM_SIZE; ++i) IOPM_local[i] = 0xFF;
  Ke386SetIoAccessMap(1, IOPM_local);
}

/* Gives back what load took. The DMA block goes only when no view of it is
 * left: a view that could not be removed keeps it for good, since a process
 * that still reaches it must not write into memory the system reuses. */
static void ReleaseMemory(void) {
  if (IOPM_local != NULL) MmFreeNonCachedMemory(IOPM_local, IOPM_SIZE);
  if (OrvaneMem != NULL && !DmaBlockViewed()) MmFreeContiguousMemory(OrvaneMem);
  IOPM_local = NULL;
  OrvaneMem = NULL;
}

static VOID NTAPI OrvaneDriveUnload(PDRIVER_OBJECT driver) {
  UNICODE_STRING linkName;
  RtlInitUnicodeString(&linkName, linkNameText);
  IoDeleteSymbolicLink(&linkName);
  IoDeleteDevice(driver->DeviceObject);
  RevokeIO();
  ReleaseMemory();
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  PHYSICAL_ADDRESS highest;
  UNICODE_STRING deviceName, linkName;
  PDEVICE_OBJECT device = NULL;
  NTSTATUS status;
  ULONG i;
  (void)registryPath;

  KeInitializeMutex(&viewLock, 0);
  viewCount = 0;
  opener = NULL;
  highest.QuadPart = 0xFFFFFFFF;
  OrvaneMem = MmAllocateContiguousMemory(ORVANE_DMA_BLOCK_SIZE, highest);
  if (OrvaneMem == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  IOPM_local = (PUCHAR)MmAllocateNonCachedMemory(IOPM_SIZE);
  if (IOPM_local == NULL) {
    ReleaseMemory();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  for (i = 0; i < IOPM_SIZE; ++i) IOPM_local[i] = 0;

  RtlInitUnicodeString(&deviceName, deviceNameText);
  /* Secure open: the device's descriptor also guards names opened below it. */
  status = IoCreateDevice(driver, 0, &deviceName, ORVANE_DEVICE_TYPE, FILE_DEVICE_SECURE_OPEN, TRUE, &device);
  if (!NT_SUCCESS(status)) {
    ReleaseMemory();
    return status;
  }
  status = AdmitOnlySystemAndAdministrators(device);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    ReleaseMemory();
    return status;
  }

  driver->DriverUnload = OrvaneDriveUnload;
  driver->MajorFunction[IRP_MJ_CREATE] = OrvaneDriveDispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = OrvaneDriveDispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = OrvaneDriveDispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = OrvaneDriveDispatch;

  RtlInitUnicodeString(&linkName, linkNameText);
  status = IoCreateSymbolicLink(&linkName, &deviceName);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    ReleaseMemory();
    return status;
  }
  return STATUS_SUCCESS;
}
