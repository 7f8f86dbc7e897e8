#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is not there yet.
# qemu-system-x86 brings QEMU's emulated 21143 for --bench qemu and its tests.
# The Linux guest test builds the orvanedrive module against Debian's kernel
# (linux-image-amd64 with its matching headers) and boots that kernel with a
# busybox initramfs (busybox-static, cpio).
# qt6-base-dev brings the window program (Qt 6 Widgets and QtTest), qt6-qpa-plugins
# its offscreen platform for the GUI tests and the pictures, fonts-dejavu-core a font.
# mingw-w64 cross-builds the Windows program and OrvaneDrive.sys, googletest (the
# sources) the Windows units' tests; wine64 runs both in the tests, and wine32 (from
# Debian's i386 architecture, added when missing) runs the 32-bit program; xvfb
# gives the Win32 window program's Wine tests and pictures a virtual display.
# libsoci-dev is the records database's library (SQLite and PostgreSQL), with
# libboost-dev for the Boost headers its own headers include; postgresql gives
# the tests and benchmarks a throwaway server; chromium renders the line
# report's page in its test and its picture.
# debhelper, dh-dkms and dpkg-dev build the Debian packages (scripts/build-packages.sh),
# lintian checks them, dkms builds their module, man-db reads their manual pages.
# Safe to run again: packages already installed are left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev
  libsoci-dev libboost-dev libsqlite3-dev postgresql chromium
  qemu-system-x86
  make linux-image-amd64 linux-headers-amd64 busybox-static cpio
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 wine32:i386 xvfb
  dpkg-dev debhelper dh-dkms dkms lintian man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is already installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing ${missing[*]}; run this script as root" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
