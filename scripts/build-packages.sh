#!/usr/bin/env bash
# Builds the Debian packages orvdiag, orvdiag-gui and orvanedrive-dkms with
# debhelper (packaging/debian/) and prints their paths, one a line.
#
#   scripts/build-packages.sh [--build-dir DIR] [--quick] [OUT_DIR]
#
# Without --build-dir it makes a build of its own in OUT_DIR/build with
# Debian's compiler and linker flags (dpkg-buildflags, all hardening), linked
# --as-needed so that the window program does not depend on OpenGL libraries
# it never calls. With it, it packages that CMake build instead (the debug
# preset's, for instance), building there only what the packages need.
# --quick compresses with gzip -1 instead of xz, for a test that throws the
# packages away. OUT_DIR (default build/packages) receives the packages, the
# .changes and .buildinfo files, and the staging tree. The version is the
# project's (CMakeLists.txt), which orvdiag --version must agree with.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
out=""
quick=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$(cd "$2" && pwd)"; shift 2 ;;
    --quick) quick=1; shift ;;
    -*) echo "build-packages: unknown option $1" >&2; exit 2 ;;
    *) out="$1"; shift ;;
  esac
done
out="${out:-$root/build/packages}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
jobs="${ORV_JOBS:-$(nproc)}"

if [ -z "$build" ]; then
  build="$out/build"
  export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
  cd "$root"  # dpkg-buildflags maps the current directory's paths out of the debug information
  # Given as cache values, so that a build made before takes them too.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,--as-needed" \
    -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCHMARKS=OFF >&2
fi
cmake --build "$build" -j"$jobs" --target orvdiag orvdiag-gui orvdiag-docs >&2

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "build-packages: no project version in $build/CMakeCache.txt" >&2; exit 1; }
said="$("$build/src/orvdiag" --version | sed -n 2p)"
if [ "$said" != "Version $version" ]; then
  echo "build-packages: orvdiag --version says \"$said\", the project version is $version" >&2
  exit 1
fi

# dpkg-buildpackage works in a tree with debian/ at its top and writes the
# packages beside it: a staging tree in OUT_DIR keeps the sources clean.
stage="$out/orvdiag-$version"
rm -rf "$stage"
mkdir -p "$stage"
cp -r "$root/packaging/debian" "$stage/"
commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || true)"
when="$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)"
cat >"$stage/debian/changelog" <<CHANGELOG
orvdiag ($version) unstable; urgency=medium

  * Built from the project's tree${commit:+ at commit $commit}.

 -- Orvane Diagnostics Team <diagnostics@orvane.example>  $(date -R -u -d "@$when")
CHANGELOG

rm -f "$out"/orvdiag_"$version"_*.deb "$out"/orvdiag-gui_"$version"_*.deb "$out"/orvanedrive-dkms_"$version"_*.deb
(cd "$stage" && ORV_BUILD_DIR="$build" ORV_DEB_QUICK="$quick" SOURCE_DATE_EPOCH="$when" dpkg-buildpackage -b -uc -us >&2)
ls "$out"/orvdiag_"$version"_*.deb "$out"/orvdiag-gui_"$version"_*.deb "$out"/orvanedrive-dkms_"$version"_*.deb
