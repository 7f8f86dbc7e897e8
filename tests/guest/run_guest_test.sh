#!/usr/bin/env bash
# Proves the hardware backend on a Linux guest: builds the orvanedrive module
# against the headers of the Debian kernel installed here, a static orvdiag,
# and a busybox initramfs; boots that kernel in QEMU (TCG) with two tulips,
# one of them on a UDP link to an echo server on a simulated bench on this
# host; runs guest_init.sh there; and compares what the guest printed with
# what the program answers through --bench qemu on the same chip model.
#
#   run_guest_test.sh SOURCE_DIR HOST_ORVDIAG WORK_DIR [--bench]
#
# --bench also times the backends (backend_timing) in the guest and, through
# --bench qemu, on the host, and prints both. The module is loaded only inside
# the guest. Exit status: 0 passed, 1 a difference (named), 77 no kernel here.
set -uo pipefail

src=$(cd "$1" && pwd)
host_orvdiag=$2
work=$3
bench=${4:-}
guest_seconds=${ORV_GUEST_TIMEOUT:-540}
mkdir -p "$work"
work=$(cd "$work" && pwd)
host_orvdiag=$(cd "$(dirname "$host_orvdiag")" && pwd)/$(basename "$host_orvdiag")
# Host runs keep what they write (EEPROM backups of the board tests, the
# journal) here, never in the state directory of whoever runs the tests.
cd "$work" || exit 1
rm -rf "$work/state"
export ORVDIAG_STATE_DIR="$work/state"
source "$src/tests/guest/guest_common.sh"
started=$(now)

# ---- The kernel: the newest image whose headers are installed too ----
choose_kernel
say "kernel $kernel"

# ---- The module, the probe and a static orvdiag ----
ko=$("$src/scripts/build-orvanedrive.sh" "/usr/src/linux-headers-$kernel" "$work/module" 2>"$work/module.log") ||
  { cat "$work/module.log" >&2; fail "the module does not build against $kernel"; }
grep -i "warning" "$work/module.log" && fail "the module builds with warnings"
gcc -static -O2 -Wall -Wextra -Werror -I"$src/driver/linux" -o "$work/orvanedrive_probe" \
  "$src/tests/guest/orvanedrive_probe.c" || fail "the probe does not build"

# The program in the guest: the host's build with its shared libraries copied
# in; for --bench a static Release build (timing a sanitized build would say
# little), built here in its own folder.
if [ "$bench" = --bench ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  { cmake -S "$src" -B "$work/static" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF -DORV_STATIC=ON \
      "${launcher[@]}" &&
    cmake --build "$work/static" --target orvdiag backend_timing; } >"$work/static.log" 2>&1 ||
    { tail -30 "$work/static.log" >&2; fail "the static orvdiag does not build"; }
  guest_orvdiag=$work/static/src/orvdiag
else
  guest_orvdiag=$host_orvdiag
fi
say "built in $(since "$started") s"

# ---- The initramfs ----
root=$work/root
# Without its debug information: a debug build is too big to unpack twice
# into the guest's RAM.
initramfs_base "$root" "$src/tests/guest/guest_init.sh" "$guest_orvdiag"
# A second name for the same file, with no module beside it (a hard link, so
# the initramfs carries the large sanitized build once).
ln "$root/opt/orvdiag/orvdiag" "$root/bin/orvdiag"
cp "$ko" "$work/orvanedrive_probe" "$root/opt/orvdiag/"
cp "$modules_dir/kernel/drivers/net/ethernet/dec/tulip/tulip.ko" "$root/opt/orvdiag/"
[ "$bench" = --bench ] && cp "$work/static/benchmarks/backend_timing" "$root/opt/orvdiag/"
pack_initramfs "$root" "$work/initrd.gz"

# ---- The echo server: a simulated R83 whose segment joins the guest's tulip ----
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
boot=$(now)
# 00:03 and 00:10 share a segment of their own (a hub); a PCI expander bridge
# makes root bus 0x28 with a tulip on it. Freed pages are poisoned.
run_guest "$guest_seconds" -machine pc -accel tcg -m 512M -smp 1 \
  -kernel "/boot/vmlinuz-$kernel" -initrd "$work/initrd.gz" -append "console=ttyS0 panic=-1 quiet page_poison=1" \
  -device tulip,netdev=n0,mac=02:00:00:00:00:83 \
  -netdev "socket,id=n0,udp=127.0.0.1:$host_port,localaddr=127.0.0.1:$guest_port" \
  -device tulip,mac=02:00:00:00:00:84,netdev=h3 -netdev hubport,id=h3,hubid=1 \
  -device tulip,addr=0x10,mac=02:00:00:00:00:85,netdev=h16 -netdev hubport,id=h16,hubid=1 \
  -device pxb,id=pxb,bus_nr=40,bus=pci.0 -device tulip,bus=pxb,addr=0,mac=02:00:00:00:00:86
say "guest ran $(since "$boot") s"

echo "--- the guest's board run through --bench hw:"
output bd-level

check "a missing module: its message and status 3" \
  eval '[ "$(status missing-module)" = 3 ] && has missing-module "Can'"'"'t find file /bin/orvanedrive.ko"'
check "list: the tulips at 00:02 and 00:03" \
  eval '[ "$(status list)" = 0 ] && has list "Unknown Card  00   02" && has list "Unknown Card  00   03"'
check "list names the tulip behind the expander bridge, which the scan does not reach" \
  has list "Function 0000:29:00.0 (1011:0019) is not in the card list: the scan through ports 0xCF8/0xCFC does not reach it"
check "the module is unloaded at exit when the run loaded it" has after-list "orvanedrive not loaded"
check "--all-devices list shows the host and ISA bridges" \
  eval '[ "$(status all-devices)" = 0 ] && has all-devices "8086" && has all-devices "1237"'
check "--bench vfio on a PC without an IOMMU: says so, points at --bench hw, status 3" \
  eval '[ "$(status vfio-no-iommu)" = 3 ] && has vfio-no-iommu "needs an IOMMU" && has vfio-no-iommu "use --bench hw"'

# The same chip reached through qtest on the host.
"$host_orvdiag" --bench qemu --detect r83 eeprom words --board 00:02 >"$work/qemu-eeprom-words.txt" 2>&1
check "eeprom words equal --bench qemu's, word for word" \
  eval '[ "$(status eeprom-words)" = 0 ] && same eeprom-words "$work/qemu-eeprom-words.txt"'
check "registers lists every register set" eval '[ "$(status registers)" = 0 ] && has registers "Level1 PHY"'
"$host_orvdiag" --bench qemu --detect r83 bd-level --board 00:02 >"$work/qemu-bd-level.txt" 2>&1
check "bd-level outcomes equal --bench qemu's" same bd-level "$work/qemu-bd-level.txt"
doc_outcomes() {  # each failed test's reason must be one the QEMU chip document gives
  local line reason
  while IFS= read -r line; do
    reason=${line#FAILED *: }
    grep -qF -- "$reason" "$src/docs/qemu-21143.md" || { echo "not in docs/qemu-21143.md: $line"; return 1; }
  done < <(output bd-level | grep '^FAILED ')
  [ "$(output bd-level | grep -c '^FAILED ')" = 8 ]
}
check "bd-level outcomes are those of docs/qemu-21143.md" doc_outcomes
"$host_orvdiag" --bench qemu --detect r83 selftest --board 00:02 >"$work/qemu-selftest.txt" 2>&1
check "selftest answers as on --bench qemu" same selftest "$work/qemu-selftest.txt"
check "the 8000-frame echo test passes across QEMU's UDP netdev" \
  eval '[ "$(status echo-test)" = 0 ] && has echo-test "Echo test completed successfully"'
check "the module's requests at their edges (probe)" eval '[ "$(status probe)" = 0 ]'
output probe | grep -v '^ok ' | sed 's/^/    /'
check "a module loaded before the run stays loaded" \
  eval '[ "$(status list-preloaded)" = 0 ] && has after-preloaded "orvanedrive loaded"'
check "a run that finds the device node moved says so and leaves the loaded module" \
  eval '[ "$(status moved-node)" = 3 ] && has moved-node "Can'"'"'t open OrvaneDrive device: /dev/orvanedrive: No such file" &&
        has after-moved-node "orvanedrive loaded"'
check "a run without CAP_SYS_RAWIO says so and leaves the loaded module" \
  eval '[ "$(status no-rawio)" = 3 ] && has no-rawio "Operation not permitted (the orvanedrive module is loaded)" &&
        has after-no-rawio "orvanedrive loaded"'
check "a function that is not a 21143 is refused" \
  eval '[ "$(status not-21143)" = 2 ] && has not-21143 "board 0:1 (0000:00:01.0) is 8086:7000, not a DEC 21143 (1011:0019)"'
reading_refused() {
  local command
  for command in "eeprom words" "eeprom show" "eeprom check" registers settings dump flash; do
    has not-21143-reading "$command: status 2 1" || { echo "not refused: $command"; return 1; }
  done
}
check "the reading commands refuse a function that is not a 21143 too" reading_refused
check "a function a kernel driver owns is refused, naming driver and interface" \
  eval '[ "$(status driver-bound)" = 2 ] && has driver-bound "tulip driver owns it (network interface eth0)" &&
        has driver-bound "board 0:3 (0000:00:03.0)" && has driver-bound "/sys/bus/pci/drivers/tulip/unbind"'
check "reading a driver-owned function is refused too: its CSR9 is the driver's" \
  eval '[ "$(status driver-bound-read)" = 2 ] && has driver-bound-read "tulip driver owns it"'
check "the module will not map a driver-owned function's registers" eval '[ "$(status driver-bound-map)" = 0 ]'
check "slot 16 is named as --board reads it, beside the kernel's address" \
  eval '[ "$(status driver-bound-slot16)" = 2 ] && has driver-bound-slot16 "board 0:16 (0000:00:10.0): the kernel'"'"'s tulip driver"'
check "a killed receiving run's chip writes nothing into the DMA block, loaded or freed" \
  eval '[ "$(status killed-receive)" = 0 ] && has killed-receive "orvanedrive loaded" &&
        has killed-receive "DMA block unchanged by frames after the program died" &&
        has killed-receive "memory corruption reports: 0"'
output killed-receive | sed 's/^/    /'
check "the module will not map registers whose page holds another function's, and the program says so" \
  eval '[ "$(status packed-bars)" = 0 ] && [ "$(output packed-bars | grep -c "driver: none")" = 2 ] &&
        has packed-bars "eeprom words: status 2" &&
        has packed-bars "board 0:2 (0000:00:02.0): its registers share a page with another function'"'"'s"'
output packed-bars | sed 's/^/    /'
kernel_faults='freeing invalid memtype|pagealloc: memory corruption|BUG:|Oops|WARNING:|general protection'
check "the kernel logged no fault" eval '! output kernel-log | grep -E "$kernel_faults"'
output kernel-log | sed 's/^/    /'

if [ "$bench" = --bench ]; then
  echo "--- timing through the hardware backend, inside the guest:"
  output timing
  output echo-timing | grep -E "^real|completed"
  echo "--- timing through --bench qemu, on the host:"
  "$work/static/benchmarks/backend_timing" qemu
  # The same echo test through qtest: a QEMU tulip in the guest's place on the link.
  printf '[qemu]\ndescription = "QEMU tulip on the guest test'"'"'s UDP link"\n\n[[qemu.tulip]]\nmac = "02:00:00:00:00:83"\nudp_local = "127.0.0.1:%s"\nudp_remote = "127.0.0.1:%s"\n' \
    "$guest_port" "$host_port" >"$work/qemu-echo.toml"
  echo_started=$(now)
  "$guest_orvdiag" --bench "$work/qemu-echo.toml" --detect r83 echo-test --server 02:00:00:00:00:0b | grep completed
  echo "qemu: the 8000-frame echo test in $(since "$echo_started") s (whole process)"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- the guest's console is in $work/serial.txt"
  fail "$failures check(s) failed"
fi
say "passed in $(since "$started") s"
