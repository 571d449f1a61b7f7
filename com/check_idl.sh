#!/bin/sh
# Checks that com/dovetail.idl, which the Windows build compiles into the
# library's embedded type library, is what the object's own type information
# prints, and, where widl is installed, that it compiles.
# Usage: check_idl.sh DOVETAIL_CLI IDL_FILE
set -eu
cli=$1
idl=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
DOVETAIL_REGISTRY_DIR=$scratch "$cli" typelib > "$scratch/printed.idl"
if ! diff -u "$idl" "$scratch/printed.idl"; then
  echo "$idl is out of date: regenerate it with 'dovetail typelib > $idl'" >&2
  exit 1
fi
if command -v widl > /dev/null; then
  widl -t -o "$scratch/dovetail.tlb" "$idl"
  test -s "$scratch/dovetail.tlb"
fi
