#!/usr/bin/env bash
# The player's build as the README gives it, on a machine without GoogleTest and Google Benchmark
# (CMake is told they are not there): configure the player preset, build all it configures, install
# it to a folder of the user's own. The preset configures padrelay alone (neither the plug-in nor the
# simulated game), and every installed file must land under that folder, so no root is needed.
# Usage: player_build.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
build=$work/build
prefix=$work/prefix

cd "$source_dir"
cmake --preset player -B "$build" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
cmake --build "$build"
cmake --install "$build" --prefix "$prefix"

fail=0
for other in plugin sim tests bench; do
  [[ ! -e $build/$other ]] || { echo "the player's build configures $other/" >&2; fail=1; }
done
while read -r installed; do
  case $installed in
    "$prefix"/*) ;;
    *) echo "installed outside the prefix: $installed" >&2; fail=1 ;;
  esac
done <"$build/install_manifest.txt"
for want in bin/padrelay lib/udev/rules.d/70-dualsense.rules; do
  [[ -e $prefix/$want ]] || { echo "not installed: $want" >&2; fail=1; }
done
[[ -x $prefix/bin/padrelay ]] || { echo "bin/padrelay is not executable" >&2; fail=1; }
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" || { echo "not an optimised build" >&2; fail=1; }
exit $fail
