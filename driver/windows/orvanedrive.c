/* OrvaneDrive: grants the diagnostics program every I/O port, maps physical
 * address ranges into it, lends it a physically contiguous DMA block and
 * busy-waits on request. */
#include "orvanedrive_nt.h"
#include "orvanedrive_ioctl.h"

#define IOPM_SIZE 8192 /* one bit per port, 65,536 ports */

static PVOID OrvaneMem;    /* the DMA block, allocated at load */
static PUCHAR IOPM_local;  /* all zeros: every port allowed */

static const WCHAR deviceNameText[] = L"\\Device\\OrvaneDrive";
static const WCHAR linkNameText[] = L"\\DosDevices\\OrvaneDrive";
static const WCHAR physicalMemoryText[] = L"\\Device\\PhysicalMemory";

static void SetIOPermissionMap(ULONG map) {
  Ke386SetIoAccessMap(map, IOPM_local);
  Ke386IoSetAccessProcess(IoGetCurrentProcess(), map);
}

static void GiveIO(void) { SetIOPermissionMap(1); }

static NTSTATUS OpenPhysicalMemory(HANDLE* section) {
  UNICODE_STRING name;
  OBJECT_ATTRIBUTES attributes;
  RtlInitUnicodeString(&name, physicalMemoryText);
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, NULL, NULL);
  return ZwOpenSection(section, SECTION_ALL_ACCESS, &attributes);
}

/* Maps `length` bytes of physical memory at `physical` into the current
 * process; answers the process address of exactly that physical byte (the
 * system rounds the view's start down to its allocation granularity). */
static NTSTATUS MapPhysicalView(HANDLE section, PHYSICAL_ADDRESS physical, SIZE_T length, ULONG* address) {
  PVOID base = NULL;
  PHYSICAL_ADDRESS viewStart = physical;
  SIZE_T viewSize = length;
  NTSTATUS status = ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, length, &viewStart, &viewSize, ViewShare,
                                       0, PAGE_READWRITE | PAGE_NOCACHE);
  if (!NT_SUCCESS(status)) return status;
  *address = (ULONG)((ULONG_PTR)base + (ULONG_PTR)(physical.QuadPart - viewStart.QuadPart));
  return STATUS_SUCCESS;
}

static NTSTATUS OrvaneDriveMapTheMemory(PDEVICE_OBJECT device, PVOID buffer, ULONG inputLength, ULONG outputLength) {
  const MapMemoryRequest* request = (const MapMemoryRequest*)buffer;
  PHYSICAL_ADDRESS busStart, busEnd, start, end;
  ULONG startSpace, endSpace, length;
  HANDLE section;
  NTSTATUS status;
  (void)device;

  if (inputLength < sizeof(MapMemoryRequest) || outputLength < sizeof(ULONG)) return STATUS_INSUFFICIENT_RESOURCES;

  busStart.LowPart = request->busAddressLow;
  busStart.HighPart = (LONG)request->busAddressHigh;
  busEnd.QuadPart = busStart.QuadPart + request->length;
  startSpace = request->addressSpace;
  endSpace = request->addressSpace;

  status = OpenPhysicalMemory(&section);
  if (!NT_SUCCESS(status)) return status;

  if (!HalTranslateBusAddress((INTERFACE_TYPE)request->interfaceType, request->busNumber, busStart, &startSpace, &start) ||
      !HalTranslateBusAddress((INTERFACE_TYPE)request->interfaceType, request->busNumber, busEnd, &endSpace, &end)) {
    status = STATUS_UNSUCCESSFUL;
  } else if ((length = (ULONG)(end.QuadPart - start.QuadPart)) == 0) {
    status = STATUS_UNSUCCESSFUL;
  } else if (startSpace != 0) {
    /* I/O space: the port number itself is the answer; nothing to map. */
    *(ULONG*)buffer = start.LowPart;
    status = STATUS_SUCCESS;
  } else {
    ULONG address = 0;
    status = MapPhysicalView(section, start, length, &address);
    if (NT_SUCCESS(status)) *(ULONG*)buffer = address;
  }
  ZwClose(section);
  return status;
}

static NTSTATUS OrvaneDriveMapOrvaneMem(PDEVICE_OBJECT device, PVOID buffer, ULONG inputLength, ULONG outputLength) {
  DmaBlockInfo* info = (DmaBlockInfo*)buffer;
  PHYSICAL_ADDRESS physical;
  ULONG address = 0;
  HANDLE section;
  NTSTATUS status;
  (void)device;
  (void)inputLength;

  if (outputLength < sizeof(DmaBlockInfo)) return STATUS_INSUFFICIENT_RESOURCES;
  status = OpenPhysicalMemory(&section);
  if (!NT_SUCCESS(status)) return status;

  physical = MmGetPhysicalAddress(OrvaneMem);
  status = MapPhysicalView(section, physical, ORVANE_DMA_BLOCK_SIZE, &address);
  if (NT_SUCCESS(status)) {
    info->processAddress = address;
    info->size = ORVANE_DMA_BLOCK_SIZE;
    info->physicalLow = physical.LowPart;
    info->physicalHigh = (ULONG)physical.HighPart;
  }
  ZwClose(section);
  return status;
}

static NTSTATUS OrvaneDriveDeviceControl(PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack) {
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  NTSTATUS status;

  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_ORVANE_MAP_MEMORY:
      status = OrvaneDriveMapTheMemory(device, buffer, inputLength, outputLength);
      if (!NT_SUCCESS(status)) return STATUS_INVALID_PARAMETER;
      irp->IoStatus.Information = sizeof(ULONG);
      return STATUS_SUCCESS;
    case IOCTL_ORVANE_UNMAP_MEMORY:
      if (inputLength < sizeof(ULONG)) return STATUS_INSUFFICIENT_RESOURCES;
      return ZwUnmapViewOfSection(NtCurrentProcess(), (PVOID)(ULONG_PTR)(*(ULONG*)buffer));
    case IOCTL_ORVANE_MAP_DMA_BLOCK:
      status = OrvaneDriveMapOrvaneMem(device, buffer, inputLength, outputLength);
      if (!NT_SUCCESS(status)) return STATUS_INVALID_PARAMETER;
      irp->IoStatus.Information = sizeof(DmaBlockInfo);
      return STATUS_SUCCESS;
    case IOCTL_ORVANE_STALL:
      if (inputLength < sizeof(ULONG)) return STATUS_INVALID_PARAMETER;
      KeStallExecutionProcessor(*(ULONG*)buffer);
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_PARAMETER;
  }
}

static NTSTATUS NTAPI OrvaneDriveDispatch(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status = STATUS_SUCCESS;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;

  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE:
      GiveIO();
      break;
    case IRP_MJ_DEVICE_CONTROL:
      status = OrvaneDriveDeviceControl(device, irp, stack);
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

/* Gives back what load took. A process that still holds a view of the DMA
 * block keeps it; the program unmaps its views before it stops the driver. */
static void ReleaseMemory(void) {
  if (IOPM_local != NULL) MmFreeNonCachedMemory(IOPM_local, IOPM_SIZE);
  if (OrvaneMem != NULL) MmFreeContiguousMemory(OrvaneMem);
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
  status = IoCreateDevice(driver, 0, &deviceName, ORVANE_DEVICE_TYPE, 0, TRUE, &device);
  if (!NT_SUCCESS(status)) {
    ReleaseMemory();
    return status;
  }

  driver->DriverUnload = OrvaneDriveUnload;
  driver->MajorFunction[IRP_MJ_CREATE] = OrvaneDriveDispatch;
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
