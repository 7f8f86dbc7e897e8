# Shared by the guest tests (sourced): the kernel they boot, the base of
# their initramfs, the echo server on this host, a boot bounded in time,
# and reading what the guest printed between its markers.
# Needs: $work (the test's folder), $src (the source tree).

fail() {
  echo "guest test FAILED: $*" >&2
  exit 1
}
say() { echo "guest test: $*"; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# The newest kernel image whose headers are installed too: sets $kernel and
# $modules_dir, or ends the test as skipped (77).
choose_kernel() {
  kernel=""
  local image version
  for image in $(ls /boot/vmlinuz-* 2>/dev/null | sort -V); do
    version=${image#/boot/vmlinuz-}
    [ -f "/usr/src/linux-headers-$version/Makefile" ] && kernel=$version
  done
  if [ -z "$kernel" ]; then
    echo "guest test skipped: no kernel image with matching headers (scripts/install-deps.sh installs them)"
    exit 77
  fi
  modules_dir=/lib/modules/$kernel
}

# initramfs_base ROOT INIT PROGRAM: busybox, the init script and the program
# (without its debug information, and with the shared libraries it asks for,
# at their paths) in /opt/orvdiag.
initramfs_base() {
  local root=$1 init=$2 program=$3 library
  rm -rf "$root"
  mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,opt/orvdiag}
  cp /bin/busybox "$root/bin/busybox"
  cp "$init" "$root/init"
  strip --strip-debug -o "$root/opt/orvdiag/orvdiag" "$program"
  for library in $(ldd "$program" 2>/dev/null | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
}

# pack_initramfs ROOT FILE
pack_initramfs() { (cd "$1" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$2"; }

# start_echo_server HOST_ORVDIAG: a simulated R83 whose segment joins the
# guest's tulip over UDP on loopback, on ports nobody else uses (tried until
# both bind). Sets $host_port, $guest_port and $server_pid.
start_echo_server() {
  local attempt
  server_pid=""
  for attempt in 1 2 3 4 5; do
    host_port=$((20000 + (RANDOM % 20000) * 2))
    guest_port=$((host_port + 1))
    sed -e "s/127.0.0.1:47002/127.0.0.1:$host_port/" -e "s/127.0.0.1:47001/127.0.0.1:$guest_port/" \
      "$src/bench/echo-b.toml" >"$work/echo-server.toml"
    "$1" --bench "$work/echo-server.toml" echo-server >"$work/echo-server.log" 2>&1 &
    server_pid=$!
    sleep 1
    kill -0 "$server_pid" 2>/dev/null && return 0
    server_pid=""
  done
  cat "$work/echo-server.log" >&2
  fail "the host's echo server does not start"
}

# run_guest SECONDS QEMU-ARGUMENTS...: boots the guest with its console in
# $work/serial.log, kills it after SECONDS, and leaves its console, without
# carriage returns, in $work/serial.txt.
run_guest() {
  local seconds=$1 deadline
  shift
  qemu-system-x86_64 "$@" -display none -nodefaults -no-reboot -monitor none -serial "file:$work/serial.log" \
    >"$work/qemu.log" 2>&1 &
  qemu_pid=$!
  deadline=$((SECONDS + seconds))
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill -KILL "$qemu_pid"
      echo "--- last lines of the guest's console:" >&2
      tail -20 "$work/serial.log" >&2
      fail "the guest did not finish within $seconds s and was killed"
    fi
    sleep 1
  done
  qemu_pid=""
  grep -q "=== GUEST DONE" "$work/serial.log" ||
    { tail -30 "$work/serial.log" >&2; cat "$work/qemu.log" >&2; fail "the guest stopped before the end"; }
  tr -d '\r' <"$work/serial.log" >"$work/serial.txt"
}

output() {  # output STEP: the step's lines
  awk -v n="$1" '$0 == "=== BEGIN " n { on = 1; next } on && /^=== END / { exit } on' "$work/serial.txt"
}
status() {  # status STEP: its exit status
  sed -n "s/^=== END $1 status=//p" "$work/serial.txt"
}
failures=0
check() {  # check WHAT CONDITION...: one line per check, counted
  local what=$1
  shift
  if "$@"; then echo "ok $what"; else echo "FAILED $what"; failures=$((failures + 1)); fi
}
# Without -q: grep reads to the end, so pipefail never sees awk cut off by SIGPIPE.
has() { output "$1" | grep -F -- "$2" >/dev/null; }
same() {  # same STEP FILE: the step's output equals the file
  # Notes about a board's EEPROM backup name paths, times and processes of
  # their own run; the rest must be equal.
  local own='^orvdiag: board [0-9a-f]*:[0-9a-f]*: '
  if ! diff <(output "$1" | grep -v "$own") <(grep -v "$own" "$2") >"$work/$1.diff"; then
    echo "--- $1: guest (<) and the other path (>) differ:"
    cat "$work/$1.diff"
    return 1
  fi
}
