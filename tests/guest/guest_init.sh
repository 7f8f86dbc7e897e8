#!/bin/busybox sh
# /init of the test guest: runs the program through the hardware backend on
# the guest's tulips and prints every step's output between markers on the
# serial console, for run_guest_test.sh on the host to check.
#
#   00:02  tulip 02:00:00:00:00:83 on a UDP link to the host's echo server
#   00:03  tulip 02:00:00:00:00:84, for the driver-binding refusal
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
step eeprom-words $hw --detect r83 eeprom words --board 00:02
step registers $hw --detect r83 registers --board 00:02
step bd-level $hw --detect r83 bd-level --board 00:02
step selftest $hw --detect r83 selftest --board 00:02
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
step rmmod rmmod orvanedrive

# Writing commands refuse functions that are not a 21143, and functions that a
# kernel driver owns.
step not-21143 $hw --detect r83 --all-devices reset --board 00:01
echo 0 > /sys/bus/pci/drivers_autoprobe
insmod /opt/orvdiag/tulip.ko
echo 0000:00:03.0 > /sys/bus/pci/drivers/tulip/bind
step driver-bound $hw --detect r83 bd-level --board 00:03
step driver-bound-read $hw --detect r83 eeprom words --board 00:03

echo "=== GUEST DONE"
poweroff -f
