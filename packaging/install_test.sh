#!/usr/bin/env bash
# Installs the build into a scratch prefix under the build folder, builds the
# example host against the installed tree (through the CMake package and
# through pkg-config), registers the installed component in a private
# registry store (for the user, then for the machine), runs the host in its
# own process, and checks that unregistering leaves no key of ours.
set -euo pipefail
source_dir=$1
build_dir=$2
scratch=$build_dir/install-test
prefix=$scratch/prefix
rm -rf "$scratch"
mkdir -p "$scratch/registry"

cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log"

cmake -S "$source_dir/examples/host" -B "$scratch/host" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$scratch/host-configure.log"
cmake --build "$scratch/host" >"$scratch/host-build.log"

libdir=$(dirname "$(find "$prefix" -name dovetail.pc)")
# shellcheck disable=SC2046
c++ -std=c++20 -o "$scratch/host-pc" "$source_dir/examples/host/host.cc" \
  $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs dovetail)

export DOVETAIL_REGISTRY_DIR=$scratch/registry
for scope in "" --machine; do
  # shellcheck disable=SC2086
  "$prefix/bin/dovetail" register $scope
  grep -q "$prefix/lib" "$DOVETAIL_REGISTRY_DIR"/*.reg ||
    { echo "the installed component was not the one registered"; exit 1; }
  grep -q "XAviPlayer.XAviPlayer.1" "$DOVETAIL_REGISTRY_DIR"/*.reg ||
    { echo "no progress window registered"; exit 1; }
  "$scratch/host/dovetail_host"
  "$scratch/host-pc" >/dev/null
  "$prefix/bin/dovetail" typelib >"$scratch/typelib.idl"
  grep -q "^library DovetailLib {" "$scratch/typelib.idl" ||
    { echo "the installed component lists no type library"; exit 1; }
  # shellcheck disable=SC2086
  "$prefix/bin/dovetail" unregister $scope

  for ours in Dovetail XAviPlayer '{C5B20374-4B03-4989-B9A4-5D81CECFE088}'; do
    if grep -qi "$ours" "$DOVETAIL_REGISTRY_DIR"/*.reg; then
      echo "unregister $scope left $ours behind:"
      cat "$DOVETAIL_REGISTRY_DIR"/*.reg
      exit 1
    fi
  done
done
echo "installed host passed"
