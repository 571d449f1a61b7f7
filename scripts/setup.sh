#!/usr/bin/env bash
# Installs what Dovetail needs, builds it into build/, then runs the main job
# ("run", the default) or every test ("test"). "windows" installs the
# mingw-w64 toolchain and Wine instead, cross-builds into build-windows/ and
# runs the Windows tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-run}"

packages=(cmake g++ make pkg-config libcurl4-openssl-dev libxml2-dev libxml2-utils
  libgsf-1-dev libdeflate-dev libsqlite3-dev libpq-dev libcpp-httplib-dev libssl-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl clang libclang-rt-dev curl libboost-dev
  nlohmann-json3-dev)
if [ "$mode" = windows ]; then
  # The cross build needs none of the POSIX libraries: the system serves
  # HTTP, XML and structured storage there. wine64 runs the x64 programs;
  # wine64-tools has widl with the system IDL files.
  packages=(cmake make g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
    googletest wine wine64 wine64-tools)
fi
if [ "$mode" = test ]; then
  packages+=(libreoffice-writer-nogui locales dpkg-dev postgresql chromium)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "Dovetail needs these packages; as root, run:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# The document tests format dates in a real user locale as well as in C.
if [ "$mode" = test ] && [ "$(id -u)" -eq 0 ] && ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
  sed -i 's/^# *\(en_US.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  locale-gen >/dev/null
fi

if [ "$mode" = windows ]; then
  cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
  cmake --build build-windows -j"$(nproc)"
  cd build-windows && ctest --output-on-failure -j"$(nproc)"
  exit
fi

# DOVETAIL_WERROR=ON (set by the CI run) turns warnings into errors.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVETAIL_WERROR="${DOVETAIL_WERROR:-OFF}"
cmake --build build -j"$(nproc)"

case "$mode" in
  run)
    build/tools/dovetail --version
    build/tools/dovetail self-check
    bash scripts/main_job.sh
    ;;
  test)
    cd build && ctest --output-on-failure -j"$(nproc)"
    ;;
  *)
    echo "usage: scripts/setup.sh [run|test|windows]" >&2
    exit 2
    ;;
esac
