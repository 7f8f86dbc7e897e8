#!/usr/bin/env bash
# Builds the orvanedrive kernel module out of tree, in a copy of driver/linux so
# that the source folder stays clean, and prints the path of orvanedrive.ko.
#
#   scripts/build-orvanedrive.sh [KERNEL_BUILD_DIR [OUT_DIR]]
#
# KERNEL_BUILD_DIR: the kernel's headers (default: those of the running kernel,
# /lib/modules/$(uname -r)/build); OUT_DIR: default build/orvanedrive.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kernel="${1:-/lib/modules/$(uname -r)/build}"
out="${2:-$root/build/orvanedrive}"
if [ ! -f "$kernel/Makefile" ]; then
  echo "build-orvanedrive: no kernel headers in $kernel (install linux-headers-\$(uname -r))" >&2
  exit 1
fi
mkdir -p "$out"
cp "$root"/driver/linux/Kbuild "$root"/driver/linux/*.c "$root"/driver/linux/*.h "$out"/
make -s -C "$kernel" M="$out" modules >&2
echo "$out/orvanedrive.ko"
