#!/usr/bin/env bash
# Proves the VFIO backend on a Linux guest: boots the Debian kernel installed
# here in QEMU (TCG, q35 with an emulated Intel IOMMU) with four tulips (two
# behind a PCI bridge, in one IOMMU group), one of them on a UDP link to an
# echo server on a simulated bench on this host; loads the kernel's VFIO
# modules there; binds a tulip to vfio-pci and runs
# the program through --bench vfio as an ordinary user (vfio_guest_init.sh);
# and compares what the guest printed with --bench hw in the same guest and
# --bench qemu on this host.
#
#   run_vfio_guest_test.sh SOURCE_DIR HOST_ORVDIAG WORK_DIR [BACKEND_TIMING]
#
# With BACKEND_TIMING (the benchmarks' backend_timing program) the guest
# also times --bench hw and --bench vfio, and this host --bench qemu. Modules
# are loaded only inside the guest. Exit status: 0 passed, 1 a difference
# (named), 77 no kernel here.
set -uo pipefail

src=$(cd "$1" && pwd)
host_orvdiag=$2
work=$3
timing=${4:-}
guest_seconds=${ORV_GUEST_TIMEOUT:-540}
mkdir -p "$work"
work=$(cd "$work" && pwd)
host_orvdiag=$(cd "$(dirname "$host_orvdiag")" && pwd)/$(basename "$host_orvdiag")
[ -n "$timing" ] && timing=$(cd "$(dirname "$timing")" && pwd)/$(basename "$timing")
cd "$work" || exit 1
rm -rf "$work/state"
export ORVDIAG_STATE_DIR="$work/state"
source "$src/tests/guest/guest_common.sh"
started=$(now)

choose_kernel
say "kernel $kernel"

# ---- The orvanedrive module (for --bench hw beside), the probe ----
ko=$("$src/scripts/build-orvanedrive.sh" "/usr/src/linux-headers-$kernel" "$work/module" 2>"$work/module.log") ||
  { cat "$work/module.log" >&2; fail "the module does not build against $kernel"; }
gcc -static -O2 -Wall -Wextra -Werror -o "$work/vfio_fence_probe" "$src/tests/guest/vfio_fence_probe.c" ||
  fail "the probe does not build"

# ---- The initramfs ----
root=$work/root
initramfs_base "$root" "$src/tests/guest/vfio_guest_init.sh" "$host_orvdiag"
printf 'root:x:0:0:root:/root:/bin/sh\ntech:x:1000:1000:tech:/home/tech:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ntech:x:1000:\n' >"$root/etc/group"
cp "$ko" "$work/vfio_fence_probe" "$root/opt/orvdiag/"
for module in virt/lib/irqbypass drivers/vfio/vfio drivers/vfio/vfio_iommu_type1 drivers/vfio/vfio_virqfd \
  drivers/vfio/pci/vfio-pci-core drivers/vfio/pci/vfio-pci drivers/net/ethernet/dec/tulip/tulip; do
  cp "$modules_dir/kernel/$module.ko" "$root/opt/orvdiag/" || fail "$module.ko is not in $modules_dir"
done
if [ -n "$timing" ]; then
  strip --strip-debug -o "$root/opt/orvdiag/backend_timing" "$timing"
  for library in $(ldd "$timing" 2>/dev/null | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
fi
pack_initramfs "$root" "$work/initrd.gz"
say "built in $(since "$started") s"

server_pid=""
qemu_pid=""
cleanup() {
  [ -n "$qemu_pid" ] && kill -KILL "$qemu_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
start_echo_server "$host_orvdiag"

# ---- Boot the guest, bounded in time ----
# The IOMMU comes before the devices it translates for. 00:02's memory BAR
# gets a page of its own, so that VFIO can map it. Under TCG on a loaded
# host the kernel's check of the timer through the interrupt-remapped
# IO-APIC can miss its ticks and panic: it is skipped.
boot=$(now)
run_guest "$guest_seconds" -machine q35 -accel tcg -m 512M -smp 1 -device intel-iommu \
  -kernel "/boot/vmlinuz-$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 panic=-1 quiet intel_iommu=on no_timer_check pci=resource_alignment=12@0000:00:02.0" \
  -device tulip,addr=2,netdev=n0,mac=02:00:00:00:00:83 \
  -netdev "socket,id=n0,udp=127.0.0.1:$host_port,localaddr=127.0.0.1:$guest_port" \
  -device tulip,addr=3,mac=02:00:00:00:00:84 \
  -device pci-bridge,id=bridge,chassis_nr=1,bus=pcie.0,addr=4 \
  -device tulip,bus=bridge,addr=1,mac=02:00:00:00:00:85 -device tulip,bus=bridge,addr=2,mac=02:00:00:00:00:86
say "guest ran $(since "$boot") s"

echo "--- the guest's board run through --bench vfio:"
output bd-level

check "a board not bound to vfio-pci: the bind commands, status 3" \
  eval '[ "$(status not-bound)" = 3 ] && has not-bound "board 0:2 (0000:00:02.0) is not bound to vfio-pci (no driver owns it)" &&
        has not-bound "orvdiag vfio bind --board 0:2 --user tech"'
check "vfio bind hands /dev/vfio/N to the user" \
  eval '[ "$(status bind)" = 0 ] && has bind "bound to vfio-pci" && has bind "belongs to user tech"'
check "the program runs as an ordinary user" has id "uid=1000(tech)"
check "list: the tulips at 00:02 and 00:03, from sysfs" \
  eval '[ "$(status list)" = 0 ] && has list "Unknown Card  00   02" && has list "Unknown Card  00   03"'
check "eeprom words equal --bench hw's in the same guest" \
  eval '[ "$(status eeprom-words)" = 0 ] && [ "$(status hw-eeprom-words)" = 0 ] &&
        same eeprom-words <(output hw-eeprom-words)'
"$host_orvdiag" --bench qemu --detect r83 eeprom words --board 00:02 >"$work/qemu-eeprom-words.txt" 2>&1
check "eeprom words equal --bench qemu's" same eeprom-words "$work/qemu-eeprom-words.txt"
check "registers lists every register set" eval '[ "$(status registers)" = 0 ] && has registers "Level1 PHY"'
"$host_orvdiag" --bench qemu --detect r83 bd-level --board 00:02 >"$work/qemu-bd-level.txt" 2>&1
check "bd-level outcomes equal --bench qemu's" same bd-level "$work/qemu-bd-level.txt"
"$host_orvdiag" --bench qemu --detect r83 selftest --board 00:02 >"$work/qemu-selftest.txt" 2>&1
check "selftest answers as on --bench qemu" same selftest "$work/qemu-selftest.txt"
check "the 8000-frame echo test passes across QEMU's UDP netdev" \
  eval '[ "$(status echo-test)" = 0 ] && has echo-test "Echo test completed successfully"'
bus_master() {  # bus_master WHEN: bit 2 of the command register the step printed
  local word
  word=$(output killed-receive | sed -n "s/^command register $1: *//p")
  [ -n "$word" ] && echo $(((0x$word >> 2) & 1))
}
check "a program killed while receiving: the kernel turns bus mastering off, the next run opens the board" \
  eval '[ "$(status killed-receive)" = 0 ] && [ "$(bus_master "while receiving")" = 1 ] &&
        [ "$(bus_master "after the kill")" = 0 ] && has killed-receive "the next run: status 0"'
output killed-receive | sed 's/^/    /'
check "a group another program holds: named, status 3" \
  eval '[ "$(status busy)" = 3 ] && has busy "is in use by another program"'
check "a memory-lock limit below the DMA block: named, status 3" \
  eval '[ "$(status memlock)" = 3 ] && has memlock "the memory-lock limit (ulimit -l) is 32 KiB and the block needs 64 KiB"'
check "another user: no permission on the group's node, its owner named, status 3" \
  eval '[ "$(status no-permission)" = 3 ] &&
        has no-permission "no permission to open /dev/vfio/$(output group): it belongs to user tech and group root (mode 0600)"'
check "a descriptor outside the mapped IOVA is not fetched; mapped, it is" eval '[ "$(status fence)" = 0 ]'
output fence | sed 's/^/    /'
check "the guest kernel logged the IOMMU fault at the fenced descriptor" has dmar-log "fault addr 0x40010000"
check "a board a network driver owns: the driver, the bind and give-back commands, status 3" \
  eval '[ "$(status not-bound-driver)" = 3 ] && has not-bound-driver "the kernel'"'"'s tulip driver owns it" &&
        has not-bound-driver "echo 0000:00:03.0 > /sys/bus/pci/drivers/tulip/unbind"'
check "vfio bind refuses a board whose interface is up" \
  eval '[ "$(status bind-up)" = 3 ] && has bind-up "carries the network interface eth0, which is up"'
check "a group another function's driver keeps unusable: that function named, status 3" \
  eval 'has not-viable "its IOMMU group also holds 0000:01:02.0 (tulip)" && [ "$(status not-viable)" = 3 ] &&
        has not-viable "of board 1:1 (0000:01:01.0) is not usable" && has not-viable "0000:01:02.0 (tulip) is not"'
check "the printed bind command binds the board to vfio-pci" \
  eval '[ "$(status printed-bind)" = 0 ] && [ "$(output printed-bind | tail -1 | xargs basename)" = vfio-pci ]'
check "the printed give-back command gives it back to tulip" \
  eval '[ "$(status printed-give-back)" = 0 ] && [ "$(output printed-give-back | tail -1 | xargs basename)" = tulip ]'
check "a board whose BAR shares a page: its EEPROM through pread/pwrite" \
  eval '[ "$(status pread-eeprom-words)" = 0 ] && has pread-eeprom-words "Board 0:3 R83" && has pread-eeprom-words "3f      CRC"'
check "00:02: CSRs through the mapped memory BAR, DMA block at IOVA 0x40000000, the chip's own reset" \
  has window-0-2 "board 0:2 (0000:00:02.0): IOMMU group $(output group), CSRs through the mapped memory BAR, DMA block at IOVA 0x40000000, software reset"
check "00:03: CSRs through pread/pwrite" has window-0-3 "board 0:3 (0000:00:03.0): IOMMU group"
check "vfio unbind gives both boards back to tulip" \
  eval 'has unbind-0-2 "now bound to tulip" && has unbind-0-3 "now bound to tulip"'
kernel_faults='BUG:|Oops|WARNING:|general protection'
check "the kernel logged no fault" eval '! output kernel-log | grep -E "$kernel_faults"'

if [ -n "$timing" ]; then
  echo "--- timing, inside the guest, through --bench hw and --bench vfio; on this host through --bench qemu:"
  output hw-timing
  output vfio-timing
  "$timing" qemu
fi

if [ "$failures" -ne 0 ]; then
  echo "--- the guest's console is in $work/serial.txt"
  fail "$failures check(s) failed"
fi
say "passed in $(since "$started") s"
