#!/usr/bin/env bash
# Builds the Debian package into a scratch folder under the build folder and
# checks the files it holds, its declared dependencies (and that apt can
# resolve them, simulated) and its maintainer scripts.
set -euo pipefail
build_dir=$1
scratch=$build_dir/package-test
rm -rf "$scratch"
mkdir -p "$scratch"

cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
package=$(ls "$scratch"/dovetail_*.deb)
dpkg-deb -c "$package" | awk '{print $NF}' >"$scratch/files"

status=0
for expected in ./usr/bin/dovetail ./usr/lib/dovetail/libdovetail.so \
  ./usr/lib/dovetail/libdovetail_transfer.so ./usr/lib/dovetail/libdovetail_progress.so \
  ./usr/lib/libdovetail_automation.a ./usr/lib/libdovetail_system.a \
  ./usr/include/dovetail/dovetail.h ./usr/include/dovetail/core/interfaces.h \
  ./usr/include/dovetail/platform/automation/dispatch.h \
  ./usr/include/dovetail/platform/registry/registry.h \
  ./usr/lib/cmake/Dovetail/DovetailConfig.cmake ./usr/lib/cmake/Dovetail/DovetailTargets.cmake \
  ./usr/lib/pkgconfig/dovetail.pc; do
  grep -qx "$expected" "$scratch/files" || { echo "missing from the package: $expected"; status=1; }
done
if grep -E 'testdata|_test|\.o$' "$scratch/files"; then
  echo "test files in the package"; status=1
fi

depends=$(dpkg-deb -f "$package" Depends)
for library in libcurl libxml2 libc6; do
  [[ $depends == *"$library"* ]] || { echo "no dependency on $library: $depends"; status=1; }
done
# apt resolves the declared dependencies without installing anything.
apt-get -s install "$package" >"$scratch/apt.log" 2>&1 ||
  { echo "apt cannot install the package:"; cat "$scratch/apt.log"; status=1; }
dpkg-deb -e "$package" "$scratch/control"
grep -q "register --machine" "$scratch/control/postinst" || { echo "postinst does not register"; status=1; }
grep -q "unregister --machine" "$scratch/control/prerm" || { echo "prerm does not unregister"; status=1; }
[ $status = 0 ] && echo "package $(basename "$package") passed"
exit $status
