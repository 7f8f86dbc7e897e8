#!/usr/bin/env bash
# Cross-builds the Windows artefacts for one architecture (i686 or x86_64) with
# Debian's mingw-w64, warnings as errors: configures BUILD, then builds the
# given targets (default: everything, i.e. orvdiag.exe, orvdiag-gui.exe and
# the Windows tests that Wine runs, for i686 also OrvaneDrive.sys).
# ORV_CROSS_LAUNCHER names a compiler launcher (ccache).
set -euo pipefail
arch=$1 source=$2 build=$3
shift 3
options=(-G Ninja --toolchain "$source/cmake/mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release
         -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCHMARKS=OFF -DORV_WINDOWS_TESTS=ON)
if [ -n "${ORV_CROSS_LAUNCHER:-}" ]; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER="$ORV_CROSS_LAUNCHER" -DCMAKE_CXX_COMPILER_LAUNCHER="$ORV_CROSS_LAUNCHER")
fi
cmake -S "$source" -B "$build" "${options[@]}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" "${targets[@]}"
