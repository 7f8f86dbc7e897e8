#!/usr/bin/env bash
# OrvaneDrive.sys must be a native NT image that imports from the kernel and
# the HAL and from nothing else.
set -euo pipefail
dump=$(i686-w64-mingw32-objdump -p "$1")
if ! grep -q 'Subsystem.*(NT native)' <<<"$dump"; then
  echo "$1 is not a native NT image" >&2
  exit 1
fi
dlls=$(grep 'DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u | xargs)
if [ "$dlls" != "hal.dll ntoskrnl.exe" ]; then
  echo "$1 imports from: $dlls (only hal.dll and ntoskrnl.exe are allowed)" >&2
  exit 1
fi
echo "$1 imports only from: $dlls"
