/* The NT kernel and HAL services OrvaneDrive needs, as a small layer of our own
 * so that the driver's code builds and runs as tests on Linux. Only what the
 * driver uses is here, with the names and field names it uses; the behaviour
 * behind it lives in standin_kernel.cpp. */
#ifndef NT_STANDIN_H
#define NT_STANDIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NTAPI
/* The same type names the driver uses on Windows, fixed to widths that match Windows rather than
   the Linux host. LONG and ULONG are 32 bits here even though `long` is 64 bits on 64-bit Linux. */
#define VOID void
#define TRUE 1
#define FALSE 0

typedef uint8_t UCHAR, *PUCHAR;
typedef uint8_t BOOLEAN;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG, *PULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;
typedef size_t SIZE_T, *PSIZE_T;
typedef void* PVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef wchar_t WCHAR;
typedef const WCHAR* PCWSTR;
typedef LONG NTSTATUS;
typedef ULONG ACCESS_MASK;
typedef ULONG DEVICE_TYPE;

/* On little-endian x86, LowPart and HighPart overlay the low and high 32 bits of QuadPart. The
   driver can therefore fill or read a 64-bit address either way. */
typedef union _LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER, PHYSICAL_ADDRESS, *PPHYSICAL_ADDRESS;

/* Error codes have the top bit set and turn negative when cast to the 32-bit NTSTATUS, so only
   they fail this test. For example, 0xC0000001 becomes a negative LONG and is not a success, while
   0 is. */
#define NT_SUCCESS(status) ((NTSTATUS)(status) >= 0)
#define STATUS_SUCCESS ((NTSTATUS)0x00000000)
#define STATUS_UNSUCCESSFUL ((NTSTATUS)0xC0000001)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000D)
#define STATUS_CONFLICTING_ADDRESSES ((NTSTATUS)0xC0000018)
#define STATUS_NOT_MAPPED_VIEW ((NTSTATUS)0xC0000019)
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022)
#define STATUS_OBJECT_NAME_NOT_FOUND ((NTSTATUS)0xC0000034)
#define STATUS_OBJECT_NAME_COLLISION ((NTSTATUS)0xC0000035)
#define STATUS_INSUFFICIENT_RESOURCES ((NTSTATUS)0xC000009A)
#define STATUS_INVALID_DEVICE_REQUEST ((NTSTATUS)0xC0000010)
#define STATUS_PROCESS_IS_TERMINATING ((NTSTATUS)0xC000010A)

/* The buffer need not be terminated. Readers take exactly Length bytes, and MaximumLength is the
   capacity of Buffer in bytes. */
typedef struct _UNICODE_STRING {
  USHORT Length; /* bytes, without the terminator */
  USHORT MaximumLength;
  WCHAR* Buffer;
} UNICODE_STRING, *PUNICODE_STRING;

#define OBJ_CASE_INSENSITIVE 0x00000040u
#define OBJ_KERNEL_HANDLE 0x00000200u
typedef struct _OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
} OBJECT_ATTRIBUTES, *POBJECT_ATTRIBUTES;

/* The do/while(0) wrapper lets the macro stand as a single statement, for instance after an
   unbraced if. It always clears SecurityQualityOfService. */
#define InitializeObjectAttributes(p, n, a, r, s) \
  do {                                            \
    (p)->Length = sizeof(OBJECT_ATTRIBUTES);      \
    (p)->RootDirectory = (r);                     \
    (p)->ObjectName = (n);                        \
    (p)->Attributes = (a);                        \
    (p)->SecurityDescriptor = (s);                \
    (p)->SecurityQualityOfService = NULL;         \
  } while (0)

#define SECTION_ALL_ACCESS 0x000F001Fu
#define PAGE_READWRITE 0x04u
#define PAGE_NOCACHE 0x200u
typedef enum _SECTION_INHERIT { ViewShare = 1, ViewUnmap = 2 } SECTION_INHERIT;
#define NtCurrentProcess() ((HANDLE)(LONG_PTR)-1)

typedef enum _INTERFACE_TYPE { Internal = 0, Isa = 1, Eisa = 2, PCIBus = 5, MaximumInterfaceType = 0xFFFF } INTERFACE_TYPE;

typedef struct _EPROCESS* PEPROCESS;
typedef struct _EPROCESS* PKPROCESS;
typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;
typedef struct _DRIVER_OBJECT DRIVER_OBJECT, *PDRIVER_OBJECT;

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_CLEANUP 0x12
/* The dispatch table holds IRP_MJ_MAXIMUM_FUNCTION + 1 = 28 entries, one per major code.
   LoadDriver fills every entry with the default handler before DriverEntry runs. */
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b
#define IO_NO_INCREMENT 0

typedef UCHAR KPROCESSOR_MODE;
#define KernelMode 0
#define UserMode 1

#define FILE_DEVICE_SECURE_OPEN 0x00000100u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_READ_ACCESS FILE_READ_DATA
#define FILE_WRITE_ACCESS FILE_WRITE_DATA
#define FILE_ALL_ACCESS 0x001F01FFu

typedef struct _IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
} IO_STATUS_BLOCK;

/* Only the DeviceIoControl parameters exist. SendRequest fills them for every major code it sends,
   not just device-control requests. */
typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  union {
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
    } DeviceIoControl;
  } Parameters;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;

typedef struct _IRP {
  IO_STATUS_BLOCK IoStatus;
  union {
    PVOID SystemBuffer;
  } AssociatedIrp;
  KPROCESSOR_MODE RequestorMode;
  PIO_STACK_LOCATION CurrentStackLocation;
  /* This field is not part of the NT layout. SendRequest copies the caller's handle rights into
     it, and IoValidateDeviceIoControlAccess checks requests against it. */
  ACCESS_MASK StandinHandleAccess; /* what the handle the request came through was granted */
} IRP, *PIRP;

static inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->CurrentStackLocation; }

typedef NTSTATUS (*PDRIVER_DISPATCH)(PDEVICE_OBJECT device, PIRP irp);
typedef VOID (*PDRIVER_UNLOAD)(PDRIVER_OBJECT driver);

struct _DRIVER_OBJECT {
  PDEVICE_OBJECT DeviceObject;
  PDRIVER_UNLOAD DriverUnload;
  /* The table is indexed by major function code. SendRequest calls through it without a null
     check, so every entry must hold a routine. */
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
};

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);

/* Security: SIDs, ACLs and descriptors, laid out as NT lays them out. */
typedef void* PSID;
typedef ULONG SECURITY_INFORMATION;
#define DACL_SECURITY_INFORMATION 0x00000004u
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000u
#define SECURITY_DESCRIPTOR_REVISION 1
#define ACL_REVISION 2
/* This is the 8-byte ACL header. ACEs follow it in the same buffer, up to AclSize bytes, and
   AceCount says how many to walk. */
typedef struct _ACL {
  UCHAR AclRevision;
  UCHAR Sbz1;
  USHORT AclSize;
  USHORT AceCount;
  USHORT Sbz2;
} ACL, *PACL;
/* Bit 0x0004 of Control marks a DACL as present. ObSetSecurityObjectByPointer refuses any
   descriptor that lacks it. */
typedef struct _SECURITY_DESCRIPTOR {
  UCHAR Revision;
  UCHAR Sbz1;
  USHORT Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
} SECURITY_DESCRIPTOR, *PSECURITY_DESCRIPTOR;
typedef struct _SE_EXPORTS {
  PSID SeLocalSystemSid;
  PSID SeAliasAdminsSid;
} SE_EXPORTS, *PSE_EXPORTS;
extern PSE_EXPORTS SeExports;

NTSTATUS RtlCreateSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, ULONG revision);
NTSTATUS RtlCreateAcl(PACL acl, ULONG length, ULONG revision);
NTSTATUS RtlAddAccessAllowedAce(PACL acl, ULONG revision, ACCESS_MASK mask, PSID sid);
NTSTATUS RtlSetDaclSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, BOOLEAN present, PACL dacl, BOOLEAN defaulted);
NTSTATUS ObSetSecurityObjectByPointer(PVOID object, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
NTSTATUS IoValidateDeviceIoControlAccess(PIRP irp, ULONG requiredAccess);

/* Objects, processes and the one lock the driver takes. */
VOID ObfReferenceObject(PVOID object);
VOID ObfDereferenceObject(PVOID object);
#define ObReferenceObject ObfReferenceObject
#define ObDereferenceObject ObfDereferenceObject
/* Records the process that was current before an attach. KeUnstackDetachProcess restores it from
   here. */
typedef struct _KAPC_STATE {
  PEPROCESS StandinPrevious;
} KAPC_STATE, *PKAPC_STATE;
VOID KeStackAttachProcess(PKPROCESS process, PKAPC_STATE state);
VOID KeUnstackDetachProcess(PKAPC_STATE state);
/* This is a plain ownership flag with a single thread behind it. Acquiring a mutex that is already
   owned aborts the test instead of blocking. */
typedef struct _KMUTEX {
  int StandinOwned;
} KMUTEX, *PKMUTEX;
typedef enum _KWAIT_REASON { Executive = 0 } KWAIT_REASON;
VOID KeInitializeMutex(PKMUTEX mutex, ULONG level);
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
LONG KeReleaseMutex(PKMUTEX mutex, BOOLEAN wait);

/* Physical memory and pool. */
typedef struct _PHYSICAL_MEMORY_RANGE {
  PHYSICAL_ADDRESS BaseAddress;
  LARGE_INTEGER NumberOfBytes;
} PHYSICAL_MEMORY_RANGE, *PPHYSICAL_MEMORY_RANGE;
PPHYSICAL_MEMORY_RANGE MmGetPhysicalMemoryRanges(void);
VOID ExFreePool(PVOID block);

/* PCI configuration space through the HAL. */
typedef enum _BUS_DATA_TYPE { PCIConfiguration = 4 } BUS_DATA_TYPE;
/* The slot packs a 5-bit device number and a 3-bit function number. The HAL calls join them as
   device << 3 | function, so device 4, function 0 gives devfn 32. */
typedef struct _PCI_SLOT_NUMBER {
  union {
    struct {
      ULONG DeviceNumber : 5;
      ULONG FunctionNumber : 3;
      ULONG Reserved : 24;
    } bits;
    ULONG AsULONG;
  } u;
} PCI_SLOT_NUMBER;
/* Both calls return the number of bytes transferred. A return of 0 means the type, bus or range
   was refused, or the slot is empty. */
ULONG HalGetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length);
ULONG HalSetBusDataByOffset(BUS_DATA_TYPE type, ULONG bus, ULONG slot, PVOID buffer, ULONG offset, ULONG length);

PVOID MmAllocateContiguousMemory(SIZE_T size, PHYSICAL_ADDRESS highestAcceptable);
VOID MmFreeContiguousMemory(PVOID base);
PVOID MmAllocateNonCachedMemory(SIZE_T size);
VOID MmFreeNonCachedMemory(PVOID base, SIZE_T size);
/* Only blocks from MmAllocateContiguousMemory translate to a physical address; any other pointer
   gives physical address 0. */
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID base);

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device);
VOID IoDeleteDevice(PDEVICE_OBJECT device);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING deviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link);
PEPROCESS IoGetCurrentProcess(void);
VOID IofCompleteRequest(PIRP irp, int priorityBoost);
#define IoCompleteRequest IofCompleteRequest

NTSTATUS ZwOpenSection(PHANDLE section, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
/* sectionOffset and viewSize are in/out parameters. On success they hold the aligned start and the
   rounded size of the view actually mapped. */
NTSTATUS ZwMapViewOfSection(HANDLE section, HANDLE process, PVOID* base, ULONG_PTR zeroBits, SIZE_T commitSize,
                            PLARGE_INTEGER sectionOffset, PSIZE_T viewSize, SECTION_INHERIT inherit,
                            ULONG allocationType, ULONG protect);
NTSTATUS ZwUnmapViewOfSection(HANDLE process, PVOID base);
NTSTATUS ZwClose(HANDLE handle);

/* The map is 8192 bytes, one bit for each of the 65536 I/O ports. Only map number 1 can be loaded. */
BOOLEAN Ke386SetIoAccessMap(ULONG mapNumber, PVOID map);
BOOLEAN Ke386IoSetAccessProcess(PEPROCESS process, ULONG mapNumber);

/* In *addressSpace, 0 means memory and 1 means I/O ports. Any larger value is refused. */
BOOLEAN HalTranslateBusAddress(INTERFACE_TYPE interfaceType, ULONG busNumber, PHYSICAL_ADDRESS busAddress,
                               PULONG addressSpace, PPHYSICAL_ADDRESS translated);
/* Nothing waits here. Each requested duration is recorded so tests can inspect the delays the
   driver asked for. */
VOID KeStallExecutionProcessor(ULONG microseconds);

#ifdef __cplusplus
}
#endif

#endif
