#!/usr/bin/env bash
# The Debian packages, end to end: scripts/build-packages.sh packages this
# build; their contents and dependencies are checked (dpkg-deb), lintian finds
# no error or warning, they are installed on this machine with apt-get and
# used there (orvdiag --version and a scan of an installed bench, man -l on
# both manual pages, the completion, the udev rule's helper), DKMS builds and
# installs the module for the Debian kernel that scripts/install-deps.sh
# installs (never loading it), and a purge leaves nothing behind: no file,
# no DKMS tree, no module, no group.
#
#   packages_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
#
# Exit status: 0 passed, 1 a difference (named), 77 skipped (not root, a tool
# missing, the packages already installed here, no Debian kernel with
# headers).
set -uo pipefail
src="$1"
build="$2"
work="$3"
packages=(orvdiag orvdiag-gui orvanedrive-dkms)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
skip() {
  echo "packages test skipped: $*"
  exit 77
}
say() { echo "[$(date +%T)] $*"; }

[ "$(id -u)" -eq 0 ] || skip "it installs packages, so it runs as root"
for tool in dpkg-buildpackage dpkg-deb dh dh_dkms lintian dkms apt-get man lexgrog; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed"; then
    skip "$p is installed on this machine already; the test would replace and purge it"
  fi
done
getent group orvdiag >/dev/null && skip "a group orvdiag exists already; a purge would remove it"
kernel="$(dpkg-query -W -f='${Depends}' linux-image-amd64 2>/dev/null | sed -n 's/^linux-image-\([^ ,]*\).*/\1/p')"
[ -n "$kernel" ] && [ -e "/lib/modules/$kernel/build/Makefile" ] ||
  skip "no Debian kernel with its headers (linux-image-amd64, linux-headers-amd64)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

rm -rf "$work"
mkdir -p "$work"
say "building the packages of $version from $build"
"$src/scripts/build-packages.sh" --build-dir "$build" --quick "$work/out" >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log"; echo "FAIL: scripts/build-packages.sh"; exit 1; }
deb() { ls "$work"/out/"$1"_"$version"_*.deb; }
for p in "${packages[@]}"; do
  [ -f "$(deb "$p")" ] || { echo "FAIL: no package $p"; exit 1; }
  say "$p: $(stat -c %s "$(deb "$p")") bytes"
done

# ---- Contents ----
contains() {  # PACKAGE PATH...
  local p="$1" listing
  shift
  listing="$(dpkg-deb -c "$(deb "$p")" | awk '{ print $6 }' | sed 's|^\./|/|')"
  for path in "$@"; do
    grep -qxF "$path" <<<"$listing" || fail "$p does not hold $path"
  done
}
contains orvdiag /usr/bin/orvdiag /usr/share/man/man1/orvdiag.1.gz /usr/share/bash-completion/completions/orvdiag \
  /usr/share/doc/orvdiag/README.md.gz /usr/share/doc/orvdiag/copyright /usr/lib/udev/rules.d/60-orvdiag.rules \
  /usr/libexec/orvdiag/orvdiag-vfio-group
for bench in "$src"/bench/*.toml; do contains orvdiag "/usr/share/orvdiag/bench/$(basename "$bench")"; done
contains orvdiag-gui /usr/bin/orvdiag-gui /usr/share/man/man1/orvdiag-gui.1.gz \
  /usr/share/applications/orvdiag-gui.desktop /usr/share/icons/hicolor/scalable/apps/orvdiag-gui.svg
module_dir="/usr/src/orvanedrive-$version"
contains orvanedrive-dkms "$module_dir/dkms.conf" "$module_dir/Kbuild" "$module_dir/orvanedrive.c" \
  "$module_dir/orvanedrive_ioctl.h"
dpkg-deb -c "$(deb orvdiag-gui)" | grep -q '/usr/bin/orvdiag$' && fail "orvdiag-gui holds orvdiag's program"
dpkg-deb --fsys-tarfile "$(deb orvanedrive-dkms)" | tar -xO ".$module_dir/dkms.conf" >"$work/dkms.conf"
grep -qx "PACKAGE_VERSION=\"$version\"" "$work/dkms.conf" || fail "dkms.conf does not carry version $version"
grep -qx 'AUTOINSTALL="yes"' "$work/dkms.conf" || fail "dkms.conf does not rebuild the module for new kernels"

# ---- Control fields and dependencies ----
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in "${packages[@]}"; do
  [ "$(field "$p" Version)" = "$version" ] || fail "$p has version $(field "$p" Version), the project $version"
done
[ "$(field orvanedrive-dkms Architecture)" = all ] || fail "orvanedrive-dkms is not Architecture: all"
depends_on() {  # PACKAGE DEPENDENCY: a Depends entry names it
  field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$2"
}
depends_on orvanedrive-dkms dkms || fail "orvanedrive-dkms does not depend on dkms"
depends_on orvdiag adduser || fail "orvdiag does not depend on adduser (its postinst makes the group)"
depends_on orvdiag-gui orvdiag || fail "orvdiag-gui does not depend on orvdiag"
field orvdiag-gui Depends | grep -qF "orvdiag (= $version)" || fail "orvdiag-gui does not need orvdiag $version exactly"
depends_on orvdiag-gui qt6-qpa-plugins || fail "orvdiag-gui does not depend on Qt's platform plugins"
# Every library a program is linked against comes from a package it depends on.
owner() {
  { dpkg -S "$1" 2>/dev/null || dpkg -S "/usr$1" 2>/dev/null; } | head -1 | cut -d: -f1
}
for pair in orvdiag:orvdiag orvdiag-gui:orvdiag-gui; do
  p="${pair%%:*}"
  for library in $(readelf -d "$build/src/${pair#*:}" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    path="$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64/ { print $NF; exit }')"
    from="$(owner "$path")"
    [ -n "$from" ] || { fail "$p: no package holds $library ($path)"; continue; }
    depends_on "$p" "$from" || fail "$p needs $library from $from, but does not depend on $from"
  done
done

# ---- lintian ----
say "lintian"
if ! lintian --fail-on error,warning --tag-display-limit 0 "$work"/out/*_"$version"_*.deb >"$work/lintian.log" 2>&1; then
  grep -E '^[EW]:' "$work/lintian.log"
  fail "lintian reports errors or warnings"
fi

# ---- Installed ----
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 --no-install-recommends "$@"
}
purge() { apt_get purge "${packages[@]}" >>"$work/purge.log" 2>&1; }
installed=""
trap '[ -n "$installed" ] && purge' EXIT
# Every file and directory the packages bring that was not on this machine.
for p in "${packages[@]}"; do
  dpkg-deb -c "$(deb "$p")" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | sed '/^$/d'
done | sort -u | while read -r path; do [ -e "$path" ] || echo "$path"; done >"$work/new-paths"

say "installing"
installed=1
if ! apt_get install "$(deb orvdiag)" "$(deb orvdiag-gui)" "$(deb orvanedrive-dkms)" >"$work/install.log" 2>&1; then
  tail -30 "$work/install.log"
  fail "apt-get could not install the packages"
else
  gid="$(getent group orvdiag | cut -d: -f3)"
  [ -n "$gid" ] || fail "the group orvdiag was not made"
  [ -n "$gid" ] && [ "$gid" -lt 1000 ] || fail "orvdiag is not a system group (gid $gid)"

  said="$(/usr/bin/orvdiag --version)"
  [ "$(sed -n 2p <<<"$said")" = "Version $version" ] ||
    fail "the installed orvdiag --version says \"$said\", the package is $version"
  state="$(mktemp -d)"
  ORVDIAG_STATE_DIR="$state" /usr/bin/orvdiag --bench /usr/share/orvdiag/bench/basic.toml list >"$work/list.out" 2>&1 ||
    fail "orvdiag list on the installed basic bench: $(cat "$work/list.out")"
  rm -rf "$state"
  grep -q "^R83 " "$work/list.out" || fail "the installed basic bench lists no R83"
  /usr/bin/orvdiag-gui --help | grep -qF -- "--bench" || fail "orvdiag-gui --help names no --bench"

  for page in orvdiag orvdiag-gui; do
    text="$(MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>"$work/man.err")" ||
      fail "man -l $page.1.gz failed"
    [ -s "$work/man.err" ] && fail "man -l $page.1.gz: $(cat "$work/man.err")"
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES; do
      grep -q "^[A-Z ]*$heading\$" <<<"$text" || fail "the installed $page(1) has no $heading"
    done
    [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man does not find $page(1)"
  done
  man -l /usr/share/man/man1/orvdiag.1.gz 2>/dev/null | grep -q "orvdiag eeprom program" ||
    fail "orvdiag(1) does not describe eeprom program"

  got="$(bash -c 'source /usr/share/bash-completion/completions/orvdiag
                  COMP_WORDS=(orvdiag eeprom sh); COMP_CWORD=2; _orvdiag; echo "${COMPREPLY[*]}"')"
  [ "$got" = show ] || fail "the installed completion completes \"orvdiag eeprom sh\" to \"$got\""

  # The udev rule hands over only the VFIO nodes of groups that hold a 21143.
  rule=/usr/lib/udev/rules.d/60-orvdiag.rules
  grep -q '^KERNEL=="orvanedrive", SUBSYSTEM=="misc", GROUP="orvdiag", MODE="0660"$' "$rule" ||
    fail "the udev rule does not give /dev/orvanedrive to group orvdiag"
  helper="$(sed -n 's/.*PROGRAM="\([^ ]*\) %k".*/\1/p' "$rule")"
  [ -x "$helper" ] || fail "the udev rule's helper \"$helper\" is not installed"
  sysfs="$work/sysfs"
  while read -r group address vendor device; do
    mkdir -p "$sysfs/kernel/iommu_groups/$group/devices/$address"
    echo "$vendor" >"$sysfs/kernel/iommu_groups/$group/devices/$address/vendor"
    echo "$device" >"$sysfs/kernel/iommu_groups/$group/devices/$address/device"
  done <<'FUNCTIONS'
3 0000:00:02.0 0x1011 0x0019
4 0000:00:03.0 0x8086 0x100e
4 0000:00:03.1 0x1011 0x0009
7 0000:00:1c.0 0x8086 0x2448
7 0000:01:00.0 0x1011 0x0019
FUNCTIONS
  while read -r group expected; do
    ORVDIAG_SYSFS="$sysfs" "$helper" "$group"
    status=$?
    [ "$status" = "$expected" ] || fail "the udev helper answers $status for IOMMU group \"$group\", expected $expected"
  done <<'GROUPS'
3 0
4 1
7 0
9 1
../3 1
GROUPS

  # DKMS: the package added the module; build it for the Debian kernel and
  # install it there, where the program looks (never loaded).
  say "dkms build for $kernel"
  dkms status -m orvanedrive -v "$version" | grep -q . || fail "the package did not add orvanedrive/$version to DKMS"
  if dkms build -m orvanedrive -v "$version" -k "$kernel" --force >"$work/dkms.log" 2>&1 &&
     dkms install -m orvanedrive -v "$version" -k "$kernel" --force >>"$work/dkms.log" 2>&1; then
    ko="/lib/modules/$kernel/updates/dkms/orvanedrive.ko"
    [ -f "$ko" ] || fail "DKMS did not install $ko, where orvdiag --bench hw looks"
    [ "$(modinfo -F vermagic "$ko" 2>/dev/null | cut -d' ' -f1)" = "$kernel" ] || fail "$ko is not built for $kernel"
    dkms status -m orvanedrive -v "$version" -k "$kernel" | grep -q ": installed" ||
      fail "dkms status does not show orvanedrive installed for $kernel"
  else
    tail -30 "$work/dkms.log"
    find /var/lib/dkms/orvanedrive -name make.log -exec tail -20 {} \; 2>/dev/null
    fail "dkms could not build the module for $kernel"
  fi
fi

say "purging"
if ! purge; then
  tail -30 "$work/purge.log"
  fail "apt-get purge failed"
fi
installed=""
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed" && fail "$p is still known to dpkg after the purge"
done
while read -r path; do
  [ -e "$path" ] && fail "$path is left after the purge"
done <"$work/new-paths"
[ -e /var/lib/dkms/orvanedrive ] && fail "/var/lib/dkms/orvanedrive is left after the purge"
ls /lib/modules/*/updates/dkms/orvanedrive.ko* 2>/dev/null && fail "a DKMS-built module is left after the purge"
getent group orvdiag >/dev/null && fail "the group orvdiag is left after the purge"

if [ "$failures" -ne 0 ]; then
  echo "$failures problem(s) with the Debian packages"
  exit 1
fi
say "the three packages build, pass lintian, install, work and purge cleanly"
