#!/bin/busybox sh
# /init of the VFIO test guest (q35 with an Intel IOMMU): runs the program
# through the kernel's vfio-pci as an ordinary user (uid 1000, "tech") and
# prints every step's output between markers on the serial console, for
# run_vfio_guest_test.sh on the host to check.
#
#   00:02  tulip 02:00:00:00:00:83 on a UDP link to the host's echo server;
#          its memory BAR fills a page of its own, so VFIO maps it
#   00:03  tulip 02:00:00:00:00:84, left to the kernel's tulip driver: the
#          messages for a board not bound, the refusal of an interface that
#          is up, and the printed commands; its memory BAR shares a page, so
#          its CSRs go through pread/pwrite
#   01:01  tulips behind a PCI-to-PCI bridge, so in one IOMMU group: one
#   01:02  bound to vfio-pci, the other left to the tulip driver, for the
#          message of a group that is not usable
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
export PATH=/bin

step() {
  name=$1
  shift
  echo "=== BEGIN $name"
  "$@" 2>&1
  echo "=== END $name status=$?"
}
opt=/opt/orvdiag
prog=$opt/orvdiag
as_tech() { $opt/vfio_fence_probe as-user 1000 1000 "$@"; }
vfio() { as_tech $prog --bench vfio --detect r83 "$@"; }
echo "=== GUEST START"

# The kernel's VFIO, in the order its modules need each other.
for module in irqbypass vfio vfio_iommu_type1 vfio_virqfd vfio-pci-core vfio-pci; do
  insmod $opt/$module.ko || echo "insmod $module failed"
done
mkdir -p /home/tech /tmp/root-run
chown 1000:1000 /home/tech
cd /home/tech
export HOME=/home/tech ORVDIAG_STATE_DIR=/home/tech/state

# The module path first, as root, on the board before it is bound. Placing
# 00:02's BAR on a page of its own (the kernel parameter) leaves its decoding
# off until a driver enables the function; the firmware of a PC leaves it on,
# which the module path expects: switch I/O and memory decoding on again.
printf '\003' | dd of=/sys/bus/pci/devices/0000:00:02.0/config bs=1 seek=4 count=1 conv=notrunc 2>/dev/null
step hw-eeprom-words sh -c "cd /tmp/root-run && ORVDIAG_STATE_DIR=/tmp/root-run $prog --bench hw --detect r83 eeprom words --board 0:2"

step not-bound vfio eeprom words --board 0:2
step bind $prog vfio bind --board 0:2 --user tech
step group sh -c "basename \$(readlink /sys/bus/pci/devices/0000:00:02.0/iommu_group)"
group=$(basename "$(readlink /sys/bus/pci/devices/0000:00:02.0/iommu_group)")
step id as_tech /bin/id
step list as_tech $prog --bench vfio --debug-to-file list
step window-0-2 sh -c "grep 'vfio: board' dump.dbg; rm dump.dbg"
step eeprom-words vfio eeprom words --board 0:2
step registers vfio registers --board 0:2
step bd-level vfio bd-level --board 0:2
# QEMU's EEPROM cannot take an image back (docs/qemu-21143.md): the board
# test leaves the tulip in the journal, so the self-test runs on a journal of
# its own.
step selftest sh -c "ORVDIAG_STATE_DIR=/home/tech/selftest-state $opt/vfio_fence_probe as-user 1000 1000 $prog --bench vfio --detect r83 selftest --board 0:2"
step echo-test vfio echo-test --board 0:2 --server 02:00:00:00:00:0b
# A program killed while its board receives: the kernel takes the board
# back (bus mastering off) before the DMA block is unmapped, and the next
# run opens the board as usual.
killed_receive() {
  : >/tmp/receive.log
  $opt/vfio_fence_probe as-user 1000 1000 $prog --bench vfio --detect r83 receive --board 0:2 >/tmp/receive.log 2>&1 &
  pid=$!
  waited=0
  while ! grep -q "^Sent " /tmp/receive.log && [ $waited -lt 60 ]; do sleep 1; waited=$((waited + 1)); done
  echo "command register while receiving: $(od -An -tx2 -j4 -N2 /sys/bus/pci/devices/0000:00:02.0/config)"
  kill -KILL $pid
  wait $pid
  echo "killed after ${waited} s: $(head -1 /tmp/receive.log)"
  sleep 1
  echo "command register after the kill: $(od -An -tx2 -j4 -N2 /sys/bus/pci/devices/0000:00:02.0/config)"
  vfio registers --board 0:2 >/dev/null 2>&1
  echo "the next run: status $?"
}
step killed-receive killed_receive

# Timed after the board tests, whose EEPROM test leaves QEMU's EEPROM
# cleared (its writes AND into the cells): the times do not depend on it.
[ -x $opt/backend_timing ] && step vfio-timing as_tech $opt/backend_timing vfio

# A group is held by one program at a time.
$opt/vfio_fence_probe as-user 1000 1000 $opt/vfio_fence_probe hold "$group" >/tmp/hold.log 2>&1 &
holder=$!
sleep 1
step busy vfio eeprom words --board 0:2
kill $holder
wait $holder 2>/dev/null

# The DMA block is pinned, against the user's memory-lock limit.
step memlock sh -c "ulimit -l 32 && exec $opt/vfio_fence_probe as-user 1000 1000 $prog --bench vfio --detect r83 eeprom words --board 0:2"
# Another user, to whom the group's node was not handed.
mkdir -p /tmp/other
chown 1001:1001 /tmp/other
step no-permission sh -c "cd /tmp/other && ORVDIAG_STATE_DIR=/tmp/other/state exec $opt/vfio_fence_probe as-user 1001 1001 $prog --bench vfio --detect r83 eeprom words --board 0:2"

# The IOMMU fences the chip to what the program mapped.
step fence as_tech $opt/vfio_fence_probe fence "$group" 0000:00:02.0
step dmar-log sh -c "dmesg | grep -i 'fault addr' || true"

# The second board, with the kernel's network driver.
insmod $opt/tulip.ko
step not-bound-driver vfio eeprom words --board 0:3
ip link set eth0 up
step bind-up $prog vfio bind --board 0:3
ip link set eth0 down
# A group whose other function a network driver holds.
$prog vfio bind --board 1:1 --user tech >/tmp/bind-1-1 2>&1
step not-viable sh -c "cat /tmp/bind-1-1; $opt/vfio_fence_probe as-user 1000 1000 $prog --bench vfio --detect r83 eeprom words --board 1:1"
# The commands the message printed, run as printed.
printed() {  # printed 'bind'|'give back': the command the message gives
  if [ "$1" = bind ]; then
    sed -n 's/.*; bind it as root: \(.*\) (or: orvdiag vfio bind .*/\1/p' /tmp/not-bound-driver
  else
    sed -n 's/.*; give it back to its network driver afterwards with: \(.*\) (or: orvdiag vfio unbind .*/\1/p' /tmp/not-bound-driver
  fi
}
vfio eeprom words --board 0:3 >/tmp/not-bound-driver 2>&1
step printed-bind sh -c "$(printed bind) && readlink /sys/bus/pci/devices/0000:00:03.0/driver"
step printed-give-back sh -c "$(printed 'give back') && readlink /sys/bus/pci/devices/0000:00:03.0/driver"
# Through pread/pwrite: 00:03's BAR shares its page.
$prog vfio bind --board 0:3 --group 1000 >/dev/null
step pread-eeprom-words vfio eeprom words --board 0:3
as_tech $prog --bench vfio --detect r83 --debug-to-file eeprom check --board 0:3 >/dev/null 2>&1
step window-0-3 sh -c "grep 'vfio: board' dump.dbg; rm dump.dbg"
step unbind-0-3 $prog vfio unbind --board 0:3
step unbind-0-2 $prog vfio unbind --board 0:2
# The module path timed on the same board, once the kernel's tulip driver
# that took it back has let it go again.
if [ -x $opt/backend_timing ]; then
  echo 0000:00:02.0 > /sys/bus/pci/drivers/tulip/unbind
  step hw-timing sh -c "cd /tmp/root-run && $opt/backend_timing hw"
fi
step kernel-log sh -c "dmesg | grep -E 'DMAR|vfio|BUG|Oops|WARNING|general protection' || true"

echo "=== GUEST DONE"
poweroff -f
