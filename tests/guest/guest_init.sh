#!/bin/busybox sh
# /init of the test guest: runs the program through the hardware backend on
# the guest's tulips and prints every step's output between markers on the
# serial console, for run_guest_test.sh on the host to check.
#
#   00:02  tulip 02:00:00:00:00:83 on a UDP link to the host's echo server
#   00:03  tulip 02:00:00:00:00:84, for the driver-binding refusal and a
#          program killed while it receives; on one segment with
#   00:10  tulip 02:00:00:00:00:85 (slot 16), driven by the kernel's tulip
#          driver to send that board frames
#   28:00  tulip 02:00:00:00:00:86 behind a PCI expander bridge (root bus
#          0x28), which the program's scan does not reach
# The kernel poisons freed pages and checks the poison when it hands them out
# again (page_poison=1), so a write into freed memory shows in its log.
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
export PATH=/bin

# step NAME COMMAND...: runs the command with its output framed for the host.
step() {
  name=$1
  shift
  echo "=== BEGIN $name"
  "$@" 2>&1
  echo "=== END $name status=$?"
}
loaded() {
  if grep -q '^orvanedrive ' /proc/modules; then echo "orvanedrive loaded"; else echo "orvanedrive not loaded"; fi
}

hw="/opt/orvdiag/orvdiag --bench hw"
echo "=== GUEST START"

# The program beside no module, and none installed: its message and status 3.
step missing-module /bin/orvdiag --bench hw list

# The program loads the module itself and unloads it at exit.
step list $hw list
step after-list loaded
step all-devices $hw --all-devices list
# This PC has no IOMMU: the VFIO path says so.
step vfio-no-iommu /opt/orvdiag/orvdiag --bench vfio list
step eeprom-words $hw --detect r83 eeprom words --board 00:02
step registers $hw --detect r83 registers --board 00:02
step bd-level $hw --detect r83 bd-level --board 00:02
# QEMU's EEPROM cannot take an image back (docs/qemu-21143.md), so the board
# test leaves the tulip on the journal as damaged, and a self-test there is
# refused until a restore; the self-test is compared on a journal of its own.
export ORVDIAG_STATE_DIR=/selftest-state
step selftest $hw --detect r83 selftest --board 00:02
unset ORVDIAG_STATE_DIR
step echo-test $hw --detect r83 echo-test --board 00:02 --server 02:00:00:00:00:0b
if [ -x /opt/orvdiag/backend_timing ]; then
  step timing /opt/orvdiag/backend_timing hw
  step echo-timing time $hw --detect r83 echo-test --board 00:02 --server 02:00:00:00:00:0b
fi

# A module that was already loaded stays loaded.
step insmod insmod /opt/orvdiag/orvanedrive.ko
step probe /opt/orvdiag/orvanedrive_probe 2
step list-preloaded $hw list
step after-preloaded loaded
# A run that cannot open the device leaves a loaded module alone.
mv /dev/orvanedrive /dev/orvanedrive.away
step moved-node $hw list
mv /dev/orvanedrive.away /dev/orvanedrive
step after-moved-node loaded
step no-rawio /opt/orvdiag/orvanedrive_probe without-rawio /opt/orvdiag/orvdiag --bench hw list
step after-no-rawio loaded
step rmmod rmmod orvanedrive

# Writing commands refuse functions that are not a 21143, and functions that a
# kernel driver owns.
step not-21143 $hw --detect r83 --all-devices reset --board 00:01
# The reading commands too: the EEPROM and the PHY are reached by writing.
not_21143_reading() {
  for command in "eeprom words" "eeprom show" "eeprom check" registers settings dump flash; do
    $hw --detect r83 --all-devices $command --board 0:1 >/tmp/refused 2>&1
    echo "$command: status $? $(grep -c 'not a DEC 21143' /tmp/refused)"
  done
}
step not-21143-reading not_21143_reading

echo 0 > /sys/bus/pci/drivers_autoprobe
insmod /opt/orvdiag/tulip.ko

# A program killed while its board receives leaves the chip running on its
# rings in the DMA block. Once the program is gone, frames arrive: the block
# must not change (read through /proc/kcore, as opening the device clears
# it). Then the module is unloaded while frames arrive again; the kernel
# checks the poison of the freed pages when it hands them out again, to a new
# load of the module (the same 64 KiB most likely) or to a driver's rings.
frames_to_0_3() {  # the kernel's tulip driver on 00:10 sends ARP broadcasts
  echo 0000:00:10.0 > /sys/bus/pci/drivers/tulip/bind
  ip link set eth0 up
  ip addr add 10.88.0.1/24 dev eth0
  arping -c 3 -w 2 -I eth0 10.88.0.2 >/dev/null
  echo 0000:00:10.0 > /sys/bus/pci/drivers/tulip/unbind
}
killed_receive() {
  insmod /opt/orvdiag/orvanedrive.ko
  block=$(/opt/orvdiag/orvanedrive_probe dma-physical)
  : >/tmp/receive.log
  $hw --detect r83 receive --board 0:3 >/tmp/receive.log 2>&1 &
  pid=$!
  waited=0
  while ! grep -q "^Sent " /tmp/receive.log && [ $waited -lt 60 ]; do sleep 1; waited=$((waited + 1)); done
  kill -KILL $pid
  wait $pid
  echo "killed after ${waited} s: $(head -1 /tmp/receive.log)"
  loaded
  before=$(/opt/orvdiag/orvanedrive_probe block-sum "$block")
  frames_to_0_3
  after=$(/opt/orvdiag/orvanedrive_probe block-sum "$block")
  if [ -n "$before" ] && [ "$before" = "$after" ]; then
    echo "DMA block unchanged by frames after the program died"
  else
    echo "DMA block changed by frames after the program died ($before, $after)"
  fi
  rmmod orvanedrive || return 1
  frames_to_0_3
  insmod /opt/orvdiag/orvanedrive.ko && rmmod orvanedrive
  echo 0000:00:03.0 > /sys/bus/pci/drivers/tulip/bind
  echo 0000:00:03.0 > /sys/bus/pci/drivers/tulip/unbind
  echo "memory corruption reports: $(dmesg | grep -c 'pagealloc: memory corruption')"
}
step killed-receive killed_receive

echo 0000:00:03.0 > /sys/bus/pci/drivers/tulip/bind
step driver-bound $hw --detect r83 bd-level --board 00:03
step driver-bound-read $hw --detect r83 eeprom words --board 00:03
insmod /opt/orvdiag/orvanedrive.ko
step driver-bound-map /opt/orvdiag/orvanedrive_probe map-refused 3
rmmod orvanedrive
echo 0000:00:10.0 > /sys/bus/pci/drivers/tulip/bind
step driver-bound-slot16 $hw --detect r83 registers --board 0:16

# Linux packs small BARs of different functions into one page when it
# assigns them itself: remove two tulips and rescan. Without the tulip driver
# in the kernel: a rescan binds new functions whatever drivers_autoprobe says.
rmmod tulip
packed() {
  for function in 0000:00:02.0 0000:00:03.0; do echo 1 > /sys/bus/pci/devices/$function/remove; done
  echo 1 > /sys/bus/pci/rescan
  for function in 0000:00:02.0 0000:00:03.0; do
    driver=$(readlink /sys/bus/pci/devices/$function/driver)
    echo "$function $(sed -n 2p /sys/bus/pci/devices/$function/resource) driver: ${driver:-none}"
  done
  insmod /opt/orvdiag/orvanedrive.ko
  /opt/orvdiag/orvanedrive_probe map-refused 2
  status=$?
  rmmod orvanedrive
  $hw --detect r83 eeprom words --board 0:2
  echo "eeprom words: status $?"
  return $status
}
step packed-bars packed

step kernel-log sh -c "dmesg | grep -E 'x86/PAT|pagealloc|BUG|Oops|WARNING|general protection|orvanedrive' || true"

echo "=== GUEST DONE"
poweroff -f
