/* The kernel and HAL services OrvaneDrive uses. On Windows they come from the
 * NT kernel headers; elsewhere from the project's own stand-in layer, so the
 * driver's code is built and tested unchanged on the development machine. */
#ifndef ORVANEDRIVE_NT_H
#define ORVANEDRIVE_NT_H

#ifdef _WIN32
#include <ntifs.h>

/* The process I/O permission map services exist (32-bit x86 only) but are not
 * declared by the kernel headers. */
NTKERNELAPI BOOLEAN NTAPI Ke386SetIoAccessMap(ULONG MapNumber, PVOID Map);
NTKERNELAPI BOOLEAN NTAPI Ke386IoSetAccessProcess(PEPROCESS Process, ULONG MapNumber);
/* Exported since Windows XP; mingw-w64's headers leave it out. */
NTKERNELAPI NTSTATUS NTAPI ObSetSecurityObjectByPointer(PVOID Object, SECURITY_INFORMATION SecurityInformation,
                                                        PSECURITY_DESCRIPTOR SecurityDescriptor);
#else
#include "nt_standin.h"
#endif

#endif
