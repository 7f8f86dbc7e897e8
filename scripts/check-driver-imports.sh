#!/usr/bin/env bash
# OrvaneDrive.sys must be a native NT image that imports from the kernel and
# the HAL and from nothing else; an executable image, not a DLL, that keeps
# its base relocations (the kernel loads it wherever there is room).
set -euo pipefail
dump=$(i686-w64-mingw32-objdump -p "$1")
if ! grep -q 'Subsystem.*(NT native)' <<<"$dump"; then
  echo "$1 is not a native NT image" >&2
  exit 1
fi
# The file header's characteristics, one flag a line, end at the first blank line.
flags=$(sed -n '/^Characteristics/,/^$/p' <<<"$dump")
if grep -qx $'\tDLL' <<<"$flags"; then
  echo "$1 carries the DLL flag; a driver is an executable image" >&2
  exit 1
fi
if grep -q 'relocations stripped' <<<"$flags" || ! i686-w64-mingw32-objdump -h "$1" | grep -q ' \.reloc '; then
  echo "$1 has no base relocations" >&2
  exit 1
fi
dlls=$(grep 'DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u | xargs)
if [ "$dlls" != "hal.dll ntoskrnl.exe" ]; then
  echo "$1 imports from: $dlls (only hal.dll and ntoskrnl.exe are allowed)" >&2
  exit 1
fi
echo "$1 is an executable native image with relocations that imports only from: $dlls"
